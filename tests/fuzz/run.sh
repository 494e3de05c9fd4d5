#!/usr/bin/env bash
# Builds the state chunk fuzzer with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time on a copy of the seed corpus.
#   tests/fuzz/run.sh [SECONDS] [BUILD_DIR]
# Two logs stay in BUILD_DIR, both of bounded size: fuzz.log, libFuzzer's own
# output with any sanitizer report (a few hundred kB a minute, fewer as the
# coverage stops growing), and framework.log, the newest MiB of the
# framework's diagnostics (the reader writes a line for most of the inputs
# libFuzzer makes up). On failure the run shows the tail of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
mkdir -p "$build"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/framework" -I"$root/plugin" \
  "$here/state_chunk_fuzzer.cpp" "$here/FrameworkLogRing.cpp" \
  "$root/framework/vst3/state_chunk.cpp" "$root/framework/Log.cpp" \
  -o "$build/state_chunk_fuzzer"

# The framework log's ring, in order: its header names where the oldest byte
# is (FrameworkLogRing.hpp).
framework_log_tail() {
  local file=$1 lines=$2 header=16 next
  next=$(head -c "$header" "$file" | sed -nE 's/^next ([0-9]+)$/\1/p')
  [ -n "$next" ] || { echo "(no framework log at $file)"; return; }
  next=$((10#$next))
  { tail -c +$((header + next + 1)) "$file"; head -c $((header + next)) "$file" | tail -c +$((header + 1)); } |
    tr -d '\0' | tail -n "$lines"
}

# New inputs go to a working corpus, never into the committed seeds.
work="$build/corpus"
mkdir -p "$work"
cp -n "$here"/corpus/* "$work"/ 2>/dev/null || true
export LX4_FUZZ_FRAMEWORK_LOG="$build/framework.log"
status=0
"$build/state_chunk_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$build/" "$work" >"$build/fuzz.log" 2>&1 || status=$?
grep -E '^#[0-9]+.*(DONE|INITED)|stat::|ERROR|SUMMARY|property broken|^framework log:' "$build/fuzz.log" || true
echo "fuzz.log: $(wc -c <"$build/fuzz.log") bytes"
if [ "$status" -ne 0 ] || grep -qE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error|deadly signal|property broken' "$build/fuzz.log"; then
  echo "--- the end of fuzz.log:"
  tail -n 40 "$build/fuzz.log"
  echo "--- the framework's last diagnostics:"
  framework_log_tail "$LX4_FUZZ_FRAMEWORK_LOG" 10
  echo "fuzzer found a failure (exit status $status); the input is in $build/crash-* — make it a test" >&2
  exit 1
fi
echo "corpus: $(ls "$work" | wc -l) inputs"

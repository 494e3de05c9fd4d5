#!/usr/bin/env bash
# Builds the fuzzers of the parsers of outside input (the state chunk reader,
# the settings reader) with the "fuzz" preset (clang, libFuzzer,
# AddressSanitizer, UBSan) and runs each for a bounded time on a copy of its
# seed corpus.
#   tests/fuzz/run.sh [SECONDS] [BUILD_DIR]   SECONDS for each fuzzer
# BUILD_DIR is the preset's build-fuzz unless given. Each fuzzer leaves
# NAME.log there, libFuzzer's own output with any sanitizer report (a few
# hundred kB a minute, fewer as the coverage stops growing); the chunk fuzzer
# also leaves state_chunk_fuzzer-framework.log, the newest MiB of the
# framework's diagnostics (the reader writes a line for most of the inputs
# libFuzzer makes up). On failure the run shows the tail of both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null && cmake --build "$build" -j"$(nproc)" >/dev/null)

# The framework log's ring, in order: its header names where the oldest byte
# is (FrameworkLogRing.hpp).
framework_log_tail() {
  local file=$1 lines=$2 header=16 next
  next=$(head -c "$header" "$file" 2>/dev/null | sed -nE 's/^next ([0-9]+)$/\1/p')
  [ -n "$next" ] || { echo "(no framework log at $file)"; return; }
  next=$((10#$next))
  { tail -c +$((header + next + 1)) "$file"; head -c $((header + next)) "$file" | tail -c +$((header + 1)); } |
    tr -d '\0' | tail -n "$lines"
}

status=0
# Runs one fuzzer on a working copy of its seeds; new inputs go to the
# working corpus, never into the committed seeds.
#   run_fuzzer NAME SEEDS MAX_LEN
run_fuzzer() {
  local name=$1 seeds=$2 max_len=$3
  local work="$build/$name-corpus" log="$build/$name.log" framework_log="$build/$name-framework.log" result=0
  mkdir -p "$work"
  cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  LX4_FUZZ_FRAMEWORK_LOG="$framework_log" "$build/$name" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$build/$name-" "$work" >"$log" 2>&1 || result=$?
  grep -E '^#[0-9]+.*(DONE|INITED)|stat::|ERROR|SUMMARY|property broken|^framework log:' "$log" || true
  echo "$name.log: $(wc -c <"$log") bytes"
  if [ "$result" -ne 0 ] || grep -qE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error|deadly signal|property broken' "$log"; then
    echo "--- the end of $name.log:"
    tail -n 40 "$log"
    if [ -e "$framework_log" ]; then
      echo "--- the framework's last diagnostics:"
      framework_log_tail "$framework_log" 10
    fi
    echo "$name found a failure (exit status $result); the input is in $build/$name-crash-* — make it a test" >&2
    status=1
  fi
  echo "$name corpus: $(ls "$work" | wc -l) inputs"
}

run_fuzzer state_chunk_fuzzer "$here/corpus" 4096
run_fuzzer settings_fuzzer "$here/settings_corpus" 8192
exit "$status"

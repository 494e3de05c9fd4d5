#!/usr/bin/env bash
# Builds the fuzzers of the parsers of outside input (the state chunk reader,
# the settings reader) with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs each for a bounded time on a copy of its seed corpus.
#   tests/fuzz/run.sh [SECONDS] [BUILD_DIR]   SECONDS for each fuzzer
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
mkdir -p "$build"

status=0
# Builds one fuzzer from its sources and runs it on a working copy of its
# seeds; new inputs go to the working corpus, never into the committed seeds.
#   run_fuzzer NAME SEEDS MAX_LEN "FUZZER OPTIONS" SOURCE...
run_fuzzer() {
  local name=$1 seeds=$2 max_len=$3 options=$4
  shift 4
  clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/framework" -I"$root/plugin" "$here/$name.cpp" "$@" -o "$build/$name"
  local work="$build/$name-corpus"
  mkdir -p "$work"
  cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  # shellcheck disable=SC2086
  "$build/$name" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 $options \
    -artifact_prefix="$build/$name-" "$work" 2>&1 | tee "$build/$name.log" |
    grep -E '^#[0-9]+.*(DONE|INITED)|stat::|ERROR|SUMMARY' || true
  if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error|deadly signal' "$build/$name.log"; then
    echo "$name found a failure; the input is in $build/$name-crash-* — make it a test" >&2
    status=1
  fi
  echo "$name corpus: $(ls "$work" | wc -l) inputs"
}

log_sources=("$root/framework/Log.cpp" "$root/framework/LogFile_posix.cpp")
run_fuzzer state_chunk_fuzzer "$here/corpus" 4096 "-close_fd_mask=2" \
  "$root/framework/vst3/state_chunk.cpp" "${log_sources[@]}"
run_fuzzer settings_fuzzer "$here/settings_corpus" 8192 "" \
  "$root/plugin/Settings.cpp" "$root/plugin/SettingsFile_linux.cpp" "${log_sources[@]}"
exit "$status"

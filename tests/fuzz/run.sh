#!/usr/bin/env bash
# Builds the state chunk fuzzer with the "fuzz" preset (clang, libFuzzer,
# AddressSanitizer, UBSan) and runs it for a bounded time on a copy of the
# seed corpus.
#   tests/fuzz/run.sh [SECONDS] [BUILD_DIR]
# BUILD_DIR is the preset's build-fuzz unless given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null && cmake --build "$build" -j"$(nproc)" >/dev/null)

# New inputs go to a working corpus, never into the committed seeds.
work="$build/corpus"
mkdir -p "$work"
cp -n "$here"/corpus/* "$work"/ 2>/dev/null || true
"$build/state_chunk_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 -close_fd_mask=2 \
  -artifact_prefix="$build/" "$work" 2>&1 | tee "$build/fuzz.log" | grep -E '^#[0-9]+.*(DONE|INITED)|stat::|ERROR|SUMMARY' || true
if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error|deadly signal' "$build/fuzz.log"; then
  echo "fuzzer found a failure; the input is in $build/crash-* — make it a test" >&2
  exit 1
fi
echo "corpus: $(ls "$work" | wc -l) inputs"

#!/usr/bin/env bash
# Runs every test: apt's configuration after set-up, the Release build's
# tests, a real host (Ardour), Steinberg's validator and the Debian package on
# the built bundle, the Windows bundle cross-built and tested under Wine (its
# installer among them), and the tests again under AddressSanitizer with
# UBSan and under ThreadSanitizer. Installs what the tests need first.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh test || exit 1

jobs=$(nproc)
passed=0
failed=0
# What failed, repeated at the end: a CI log is often read from its tail.
failure_list=()

# Counts one failure and keeps its name for the list at the end.
record_failure() {
  failure_list+=("$1")
  failed=$((failed + 1))
}

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local folder=$1; shift
  local log="$folder/ctest.log"
  "$@" ctest --test-dir "$folder" --output-on-failure -j"$jobs" --timeout 600 2>&1 | tee "$log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    echo "ctest in $folder did not finish"
    record_failure "$folder: ctest did not finish"
    return
  fi
  local failures total
  failures=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - failures))
  failed=$((failed + failures))
  local name
  while IFS= read -r name; do
    [ -n "$name" ] && failure_list+=("$folder: $name")
  done < <(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed -E 's/^[[:space:]]+//')
}

# Runs one whole-system check script and counts it as one test; exit status
# 77 means the check could not run here (a tool that is absent) and is
# reported as skipped.
run_check() {
  local name=$1; shift
  echo "=== $name"
  local status=0
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  elif [ "$status" -eq 77 ]; then
    echo "SKIPPED: $name"
  else
    echo "FAILED: $name"
    record_failure "$name"
  fi
}

# Every option is set, none left from an earlier configuration of the folder:
# scripts/setup.sh configures build with the tests off.
test_options=(-DLX4_BUILD_TESTS=ON -DLX4_HOST_TESTS=ON)

build_tree() {
  local folder=$1 sanitize=$2
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLX4_SANITIZE="$sanitize" "${test_options[@]}" >/dev/null &&
    cmake --build "$folder" -j"$jobs"
}

run_check "Set-up leaves apt's configuration as it found it: nothing of the project in /etc/apt, miniaudio 0.11 from Debian's package" \
  bash tests/package/apt_config_check.sh

echo "=== Release build"
if cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLX4_SANITIZE= "${test_options[@]}" >/dev/null && cmake --build build -j"$jobs"; then
  run_ctest build
  bundle="build/Tarnik Tendra LX-4 Input.vst3"
  run_check "Ardour's VST3 scanner on the bundle" bash tests/ardour/scan_check.sh "$bundle"
  run_check "A headless Ardour session with the plug-in" bash tests/ardour/session_check.sh "$bundle"
  run_check "Ardour hears a virtual LX-4 through the plug-in" bash tests/ardour/hear_check.sh "$bundle"
  run_check "Ardour keeps the selected device in a saved session" bash tests/ardour/state_check.sh "$bundle"
  run_check "Steinberg's VST3 validator, normal and extensive" bash tests/validator/validator_check.sh "$bundle"
  run_check "The Debian package: lintian, installed, found by Ardour in /usr/lib/vst3, removed" \
    bash tests/package/package_check.sh build
else
  echo "FAILED: Release build"
  record_failure "Release build"
fi

run_check "The state chunk reader under libFuzzer (60 s)" bash tests/fuzz/run.sh 60 build-fuzz

echo "=== Windows: cross-built with MinGW-w64, tested under Wine"
windows_log=$(mktemp)
if windows_bundle=$(bash scripts/build-windows.sh 2>&1 | tee "$windows_log" | tail -n 1) && [ -d "$windows_bundle" ]; then
  run_ctest build-windows
  run_check "Steinberg's VST3 validator for Windows under Wine, normal and extensive" \
    bash tests/validator/windows_validator_check.sh "$windows_bundle"
else
  tail -n 30 "$windows_log"
  echo "FAILED: Windows build"
  record_failure "Windows build"
fi
rm -f "$windows_log"

echo "=== AddressSanitizer and UBSan"
if build_tree build-asan address; then
  # LeakSanitizer is on: sanitizer builds of the host keep modules mapped
  # after unloading them, so what the bundle allocates stays attributable.
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan
else
  echo "FAILED: AddressSanitizer build"
  record_failure "AddressSanitizer build"
fi

echo "=== ThreadSanitizer"
if build_tree build-tsan thread; then
  # TSan needs the classic address-space layout on kernels with high mmap entropy.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
    run_ctest build-tsan setarch "$(uname -m)" -R
else
  echo "FAILED: ThreadSanitizer build"
  record_failure "ThreadSanitizer build"
fi

if [ "${#failure_list[@]}" -gt 0 ]; then
  echo "=== What failed"
  printf '  %s\n' "${failure_list[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

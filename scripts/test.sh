#!/usr/bin/env bash
# Runs every test: apt's configuration after set-up, the Release build's
# tests, a real host (Ardour), Steinberg's validator and the Debian package on
# the built bundle, the Windows bundle cross-built and tested under Wine (its
# installer among them), and the tests again under AddressSanitizer with
# UBSan and under ThreadSanitizer. Installs what the tests need first.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/install-packages.sh test || exit 1

jobs=$(nproc)
passed=0
failed=0
skipped=0
# What failed, repeated at the end: a CI log is often read from its tail.
failure_list=()

# Counts one failure and keeps its name for the list at the end.
record_failure() {
  failure_list+=("$1")
  failed=$((failed + 1))
}

# The value of the XPath expression $2 in the XML file $1.
xpath() {
  xmllint --xpath "$2" "$1"
}

# Runs ctest with the test preset $1 in its build folder $2, under the command
# that follows, if any. ctest's exit status says whether everything passed;
# its JUnit report (ctest-junit.xml in the build folder) gives the counts and
# the names of what failed. A case that did not run counts as failed, as
# ctest counts it, unless it skipped itself (SKIP_RETURN_CODE,
# SKIP_REGULAR_EXPRESSION).
run_ctest() {
  local preset=$1 folder=$2
  shift 2
  local report=$folder/ctest-junit.xml status=0
  rm -f "$report"
  "$@" ctest --preset "$preset" -j"$jobs" --output-junit ctest-junit.xml || status=$?
  if ! xmllint --noout "$report" 2>/dev/null; then
    echo "ctest in $folder did not finish (exit status $status, no complete JUnit report)"
    record_failure "$folder: ctest did not finish"
    return
  fi
  local skip="@status='notrun' and starts-with(skipped/@message, 'SKIP_')"
  local failing="//testcase[@status='fail' or (@status='notrun' and not($skip))]"
  local count i name reason
  passed=$((passed + $(xpath "$report" "count(//testcase[@status='run'])")))
  skipped=$((skipped + $(xpath "$report" "count(//testcase[$skip])")))
  count=$(xpath "$report" "count($failing)")
  for ((i = 1; i <= count; i++)); do
    name=$(xpath "$report" "string(($failing)[$i]/@name)")
    reason=$(xpath "$report" "string(($failing)[$i]/skipped/@message)")
    record_failure "$folder: $name${reason:+ (not run: $reason)}"
  done
  if [ "$status" -ne 0 ] && [ "$count" -eq 0 ]; then
    record_failure "$folder: ctest exited with status $status"
  fi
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
    skipped=$((skipped + 1))
  else
    echo "FAILED: $name"
    record_failure "$name"
  fi
}

# Configures and builds the preset $1 (CMakePresets.json). Each preset sets
# every option, none left from an earlier configuration of its folder:
# scripts/setup.sh configures build with the tests off.
build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs"
}

run_check "Set-up leaves apt's configuration as it found it: nothing of the project in /etc/apt, miniaudio 0.11 from Debian's package" \
  bash tests/package/apt_config_check.sh

echo "=== Release build"
if build_preset release; then
  run_ctest release build
  bundle="build/Tarnik Tendra LX-4 Input.vst3"
  lv2_bundle="build/Tarnik Tendra LX-4 Input.lv2"
  run_check "Ardour's VST3 scanner on the bundle" bash tests/ardour/scan_check.sh "$bundle"
  run_check "A headless Ardour session with the plug-in, VST3 and LV2 in one session" \
    bash tests/ardour/session_check.sh "$bundle" "$lv2_bundle"
  run_check "Ardour hears a virtual LX-4 through the plug-in, VST3 and LV2 in one session" \
    bash tests/ardour/hear_check.sh "$bundle" "$lv2_bundle"
  run_check "Ardour keeps the selected device in a saved session (VST3)" bash tests/ardour/state_check.sh "$bundle"
  run_check "Ardour keeps the selected device in a saved session (LV2)" bash tests/ardour/state_check.sh "$lv2_bundle"
  run_check "Steinberg's VST3 validator, normal and extensive" bash tests/validator/validator_check.sh "$bundle"
  run_check "The CLAP inspector clap-info on the CLAP plug-in" \
    bash tests/validator/clap_info_check.sh "build/Tarnik Tendra LX-4 Input.clap"
  run_check "The LV2 description: sord_validate against lv2-dev's schemas, lv2info's listing" \
    bash tests/lv2/description_check.sh "$lv2_bundle"
  run_check "jalv runs the LV2 on a private JACK server, shows its editor, saves and restores its state" \
    bash tests/lv2/jalv_check.sh "$lv2_bundle" build/tests/lv2/lx4-x11-probe
  run_check "The Debian package: lintian, installed, found by Ardour in /usr/lib/vst3 and by lilv in /usr/lib/lv2, removed" \
    bash tests/package/package_check.sh build
else
  echo "FAILED: Release build"
  record_failure "Release build"
fi

run_check "The state chunk and settings readers under libFuzzer (60 s each)" bash tests/fuzz/run.sh 60 build-fuzz

echo "=== Windows: cross-built with MinGW-w64, tested under Wine"
windows_log=$(mktemp)
if windows_bundle=$(bash scripts/build-windows.sh 2>&1 | tee "$windows_log" | tail -n 1) && [ -d "$windows_bundle" ]; then
  run_ctest windows build-windows
  run_check "Steinberg's VST3 validator for Windows under Wine, normal and extensive" \
    bash tests/validator/windows_validator_check.sh "$windows_bundle"
  run_check "The CLAP inspector clap-info for Windows under Wine on the CLAP plug-in" \
    bash tests/validator/clap_info_check.sh "build-windows/Tarnik Tendra LX-4 Input.clap" windows
else
  tail -n 30 "$windows_log"
  echo "FAILED: Windows build"
  record_failure "Windows build"
fi
rm -f "$windows_log"

echo "=== AddressSanitizer and UBSan"
if build_preset asan; then
  # ASAN_OPTIONS and UBSAN_OPTIONS are the test preset's. LeakSanitizer is on:
  # sanitizer builds of the host keep modules mapped after unloading them, so
  # what the bundle allocates stays attributable.
  run_ctest asan build-asan
else
  echo "FAILED: AddressSanitizer build"
  record_failure "AddressSanitizer build"
fi

echo "=== ThreadSanitizer"
if build_preset tsan; then
  # TSAN_OPTIONS (with tests/tsan.supp) are the test preset's. TSan needs the
  # classic address-space layout on kernels with high mmap entropy, which a
  # preset cannot ask for.
  run_ctest tsan build-tsan setarch "$(uname -m)" -R
else
  echo "FAILED: ThreadSanitizer build"
  record_failure "ThreadSanitizer build"
fi

if [ "${#failure_list[@]}" -gt 0 ]; then
  echo "=== What failed"
  printf '  %s\n' "${failure_list[@]}"
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]

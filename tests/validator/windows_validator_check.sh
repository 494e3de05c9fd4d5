#!/usr/bin/env bash
# Steinberg's VST3 validator for Windows, under Wine, on the Windows bundle:
# the normal run and the extensive one (-e), each with no failed test, each
# with the default settings, with report-latency = yes, and with
# report-latency = yes and latency = low (the environment's variables, which
# Wine hands the Windows process).
#   tests/validator/windows_validator_check.sh BUNDLE [WINE_PREFIX_DIR]
# BUNDLE is the bundle folder ("... .vst3" that holds Contents/x86_64-win).
# The validator is ../shared/tools/vst3-validator.exe beside the project; where
# it is absent the check is skipped (exit status 77). Runs in a Wine prefix of
# its own (default: a folder under /tmp kept for the next run), whose server it
# starts and stops. Prints each run's summary line; exit status 0 when both
# pass, 1 when either fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BUNDLE [WINE_PREFIX_DIR]" >&2; exit 2; }
bundle=$(cd "$1" && pwd)
prefix=${2:-/tmp/lx4-wine-validator-$(id -u)}
validator="$root/../shared/tools/vst3-validator.exe"

if [ ! -f "$validator" ]; then
  echo "SKIPPED: Steinberg's validator for Windows is not at $validator (see ../shared/tools/README.md)"
  exit 77
fi
binary="$bundle/Contents/x86_64-win/$(basename "$bundle")"
[ -f "$binary" ] || { echo "FAILED: $bundle holds no Windows binary ($binary)" >&2; exit 1; }

prefix_script="$root/tests/windows/wine-prefix.sh"
bash "$prefix_script" start "$prefix"
trap 'bash "$prefix_script" stop "$prefix"' EXIT
while IFS= read -r variable; do export "${variable?}"; done < <(bash "$prefix_script" env "$prefix")

logs=$(mktemp -d /tmp/lx4-windows-validator-XXXXXX)
# Wine shows the build machine's root as drive Z:.
windows_bundle="Z:${bundle//\//\\}"
unset LX4_RESAMPLER LX4_RATE_CONTROL LX4_LATENCY LX4_REPORT_LATENCY
settings_runs=("defaults" "LX4_REPORT_LATENCY=yes" "LX4_REPORT_LATENCY=yes LX4_LATENCY=low")
status=0
for settings in "${settings_runs[@]}"; do
  for mode in normal extensive; do
    options=()
    [ "$mode" = extensive ] && options=(-e)
    run="$mode, ${settings}"
    log="$logs/$mode-${settings// /_}.log"
    variables=()
    [ "$settings" = defaults ] || read -r -a variables <<<"$settings"
    run_status=0
    env "${variables[@]}" wine "$validator" "${options[@]}" "$windows_bundle" </dev/null >"$log" 2>"$log.stderr" ||
      run_status=$?
    tr -d '\r' <"$log" >"$log.txt"
    summary=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log.txt" | tail -n 1 || true)
    echo "$run: ${summary:-no summary line} (exit status $run_status)"
    if [ "$run_status" -ne 0 ] || ! grep -qE '^Result: [1-9][0-9]* tests passed, 0 tests failed$' <<<"$summary"; then
      status=1
      echo "FAILED: the $run validator run (whole output in $log.txt):"
      if grep -qE '^\[Failed\]' "$log.txt"; then
        grep -B 3 -E '^\[Failed\]' "$log.txt" | head -n 60
      else
        tail -n 10 "$log.txt"
      fi
      tail -n 20 "$log.stderr"
    fi
  done
done
[ "$status" -ne 0 ] || rm -rf "$logs"
exit "$status"

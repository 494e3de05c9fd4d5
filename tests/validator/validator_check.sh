#!/usr/bin/env bash
# Steinberg's VST3 validator on the Linux bundle: the normal run and the
# extensive one (-e), each with the default settings, with report-latency =
# yes, and with report-latency = yes and latency = low (the environment's
# variables, the user's settings file kept out of the way).
#   tests/validator/validator_check.sh BUNDLE
# Each run must pass every test, must not report a wrong silence flag, and its
# standard error may hold at most one "setBusArrangements" line: the validator
# makes one component of the class and runs all of its suites on it (six
# initialize and terminate cycles of the one object), and a refused layout
# probe is reported once per instance: the extensive run makes 224 of them.
#
# The validator is ../shared/tools/vst3-validator beside the project; where it
# is absent the check is skipped with a line saying so (exit status 77). The
# plug-in instances talk to a private PulseAudio server without devices
# (tests/pulse/pulse-server.sh), as on a machine with no LX-4 plugged in, so
# the machine's own server is never involved and the outputs stay silent.
# Prints each run's summary line and counts; exit status 0 when both runs
# pass, 1 when either fails, 2 on wrong usage, 77 when skipped.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUNDLE" >&2; exit 2; }
[ -d "$1" ] || { echo "FAILED: no bundle folder at $1" >&2; exit 1; }
bundle=$(cd "$1" && pwd)
validator="$root/../shared/tools/vst3-validator"
max_arrangement_lines=1

if [ ! -x "$validator" ]; then
  echo "SKIPPED: Steinberg's VST3 validator is not at $validator (see ../shared/tools/README.md)"
  exit 77
fi

pulse_script="$root/tests/pulse/pulse-server.sh"
# Short: the server's socket lies inside it.
pulse_dir=/tmp/lx4-validator-$$
logs=$(mktemp -d /tmp/lx4-validator-logs-XXXXXX)
stop_pulse() {
  bash "$pulse_script" stop "$pulse_dir" >/dev/null 2>&1 || true
  rm -rf "$pulse_dir"
}
trap stop_pulse EXIT
if ! started=$(bash "$pulse_script" start "$pulse_dir" $$ 2>&1); then
  echo "FAILED: the private PulseAudio server did not start: $started"
  exit 1
fi
while IFS= read -r variable; do export "${variable?}"; done < <(bash "$pulse_script" env "$pulse_dir")

# No settings file: a folder that does not exist, inside the build folder
# that holds the bundle. The runs must not make it: the plug-in only reads
# its settings, and the audio library's client files come from the private
# server's environment.
no_settings="$(dirname "$bundle")/no-such-dir/lx4-validator"
rm -rf "$no_settings"
export XDG_CONFIG_HOME="$no_settings"
unset LX4_RESAMPLER LX4_RATE_CONTROL LX4_LATENCY LX4_REPORT_LATENCY
settings_runs=("defaults" "LX4_REPORT_LATENCY=yes" "LX4_REPORT_LATENCY=yes LX4_LATENCY=low")

status=0
for settings in "${settings_runs[@]}"; do
  for mode in normal extensive; do
    options=()
    [ "$mode" = extensive ] && options=(-e)
    run="$mode, ${settings}"
    out="$logs/$mode-${settings// /_}.out"
    err="$logs/$mode-${settings// /_}.err"
    variables=()
    [ "$settings" = defaults ] || read -r -a variables <<<"$settings"
    run_status=0
    env "${variables[@]}" "$validator" "${options[@]}" "$bundle" </dev/null >"$out" 2>"$err" || run_status=$?
    summary=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$out" | tail -n 1 || true)
    silent_flag_reports=$(grep -c 'wrong silent flag' "$out" || true)
    arrangement_lines=$(grep -c 'setBusArrangements' "$err" || true)
    echo "$run: ${summary:-no summary line} (exit status $run_status);" \
      "wrong silent flag reports: $silent_flag_reports;" \
      "setBusArrangements lines on standard error: $arrangement_lines (at most $max_arrangement_lines)"

    if [ "$run_status" -ne 0 ] || ! grep -qE '^Result: [1-9][0-9]* tests passed, 0 tests failed$' <<<"$summary"; then
      status=1
      echo "FAILED: the $run run has failed tests (whole output in $out):"
      grep -B 3 -E '^\[Failed\]|^Error' "$out" | head -n 60 || true
    fi
    if [ "$silent_flag_reports" -ne 0 ]; then
      status=1
      echo "FAILED: the $run run reports wrong silence flags:"
      grep 'wrong silent flag' "$out" | sort | uniq -c
    fi
    if [ "$arrangement_lines" -gt "$max_arrangement_lines" ]; then
      status=1
      echo "FAILED: the $run run's standard error repeats setBusArrangements refusals:"
      grep 'setBusArrangements' "$err" | sort | uniq -c
    fi
  done
done
if [ -e "$no_settings" ]; then
  status=1
  echo "FAILED: the runs made the folder $no_settings, which holds:"
  find "$no_settings" | head -n 20
fi
[ "$status" -eq 0 ] && rm -rf "$logs"
exit "$status"

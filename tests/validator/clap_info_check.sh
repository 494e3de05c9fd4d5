#!/usr/bin/env bash
# The CLAP project's inspector, clap-info, on the CLAP plug-in: it must load
# the file as a host does and find what the plug-in is meant to show.
#   tests/validator/clap_info_check.sh CLAP_FILE             (Linux)
#   tests/validator/clap_info_check.sh CLAP_FILE windows [WINE_PREFIX_DIR]
# The second form runs clap-info.exe under Wine on the Windows build's file,
# in a Wine prefix of its own (default: a folder under /tmp kept for the next
# run), whose server it starts and stops.
#
# Checked in its JSON: one plug-in, its id, name, vendor, version and
# features; one stereo main port each way; latency and tail 0; the editor's
# window API (x11 on Linux, win32 on Windows), embedded; one state save of
# the 48 bytes of an empty selection; on Linux a second run with
# report-latency = yes (LX4_REPORT_LATENCY), whose latency must be above 0.
# clap-info loads and activates the plug-in, which talks to a private
# PulseAudio server without devices on Linux (tests/pulse/pulse-server.sh),
# as on a machine with no LX-4, and reads no settings file (a folder that
# does not exist, inside the build folder, stands for the user's).
#
# The tool is ../shared/tools/clap-info (clap-info.exe) beside the project;
# where it is absent the check is skipped with a line saying so (exit status
# 77). Exit status 0 when everything holds, 1 when anything does not, 2 on
# wrong usage.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: $0 CLAP_FILE [windows [WINE_PREFIX_DIR]]" >&2; exit 2; }
[ -f "$1" ] || { echo "FAILED: no CLAP file at $1" >&2; exit 1; }
clap=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
platform=${2:-linux}
case "$platform" in
  linux) tool="$root/../shared/tools/clap-info" api=x11 ;;
  windows) tool="$root/../shared/tools/clap-info.exe" api=win32 ;;
  *) echo "usage: $0 CLAP_FILE [windows [WINE_PREFIX_DIR]]" >&2; exit 2 ;;
esac
if [ ! -f "$tool" ]; then
  echo "SKIPPED: the CLAP inspector is not at $tool (see ../shared/tools/README.md)"
  exit 77
fi
python=$(command -v python3 || true)
[ -n "$python" ] || { echo "FAILED: python3 is needed to read clap-info's JSON" >&2; exit 1; }

logs=$(mktemp -d /tmp/lx4-clap-info-XXXXXX)
cleanups=()
cleanup() {
  local step
  for step in "${cleanups[@]}"; do eval "$step" || true; done
}
trap cleanup EXIT

run_status=0
if [ "$platform" = linux ]; then
  pulse_script="$root/tests/pulse/pulse-server.sh"
  # Short: the server's socket lies inside it.
  pulse_dir=/tmp/lx4-clap-info-$$
  cleanups+=("bash '$pulse_script' stop '$pulse_dir' >/dev/null 2>&1; rm -rf '$pulse_dir'")
  if ! started=$(bash "$pulse_script" start "$pulse_dir" $$ 2>&1); then
    echo "FAILED: the private PulseAudio server did not start: $started"
    exit 1
  fi
  while IFS= read -r variable; do export "${variable?}"; done < <(bash "$pulse_script" env "$pulse_dir")
  no_settings="$(dirname "$clap")/no-such-dir/lx4-clap-info"
  rm -rf "$no_settings"
  export XDG_CONFIG_HOME="$no_settings"
  unset LX4_RESAMPLER LX4_RATE_CONTROL LX4_LATENCY LX4_REPORT_LATENCY
  "$tool" "$clap" </dev/null >"$logs/out.json" 2>"$logs/stderr" || run_status=$?
  if [ "$run_status" -eq 0 ]; then
    LX4_REPORT_LATENCY=yes "$tool" "$clap" </dev/null >"$logs/reported.json" 2>"$logs/reported.stderr" || run_status=$?
  fi
else
  prefix=${3:-/tmp/lx4-wine-clap-info-$(id -u)}
  prefix_script="$root/tests/windows/wine-prefix.sh"
  bash "$prefix_script" start "$prefix"
  cleanups+=("bash '$prefix_script' stop '$prefix'")
  while IFS= read -r variable; do export "${variable?}"; done < <(bash "$prefix_script" env "$prefix")
  # Wine shows the build machine's root as drive Z:.
  wine "$tool" "Z:${clap//\//\\}" </dev/null >"$logs/out.raw" 2>"$logs/stderr" || run_status=$?
  tr -d '\r' <"$logs/out.raw" >"$logs/out.json"
fi

if [ "$run_status" -ne 0 ]; then
  echo "FAILED: clap-info exited with status $run_status (3: no clap_entry, 4: no plug-in, 5: create_plugin null, 6: init false)"
  tail -n 20 "$logs/stderr"
  exit 1
fi

status=0
"$python" - "$logs/out.json" "$api" <<'EOF' || status=1
import json, sys

path, api = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    text = f.read()
report = json.loads(text[text.index("{"):])
problems = []

def expect(what, got, wanted):
    if got != wanted:
        problems.append(f"{what}: {got!r}, expected {wanted!r}")

expect("plugin_count", report.get("plugin_count"), 1)
plugin = (report.get("plugins") or [{}])[0]
descriptor = plugin.get("descriptor", {})
expect("id", descriptor.get("id"), "com.quilbex.lx4-input")
expect("name", descriptor.get("name"), "Tarnik Tendra LX-4 Input")
expect("vendor", descriptor.get("vendor"), "Quilbex")
expect("version", descriptor.get("version"), "0.1.0")
expect("features", descriptor.get("features"), ["audio-effect", "stereo"])

extensions = plugin.get("extensions", {})
ports = extensions.get("clap.audio-ports", {})
for direction in ("input", "output"):
    expect(f"{direction} port count", ports.get(f"{direction}-port-count"), 1)
    port = (ports.get(f"{direction}-ports") or [{}])[0]
    expect(f"{direction} port channels", port.get("channel-count"), 2)
    expect(f"{direction} port type", port.get("port-type"), "stereo")
    expect(f"{direction} port flags", port.get("flags", {}).get("fields"), ["CLAP_AUDIO_PORT_IS_MAIN"])
expect("latency", extensions.get("clap.latency", {}).get("latency"), 0)
expect("tail", extensions.get("clap.tail", {}).get("tail"), 0)
gui = extensions.get("clap.gui", {})
expect("gui APIs", gui.get("api_supported"), [api])
expect("preferred gui API", gui.get("preferred_api"), {"api": api, "floating": False})
expect("state bytes written", extensions.get("clap.state", {}).get("bytes-written"), 48)
expect("params", extensions.get("clap.params", {}).get("implemented"), False)

print(f"clap-info: {descriptor.get('id')} {descriptor.get('version')}, features {descriptor.get('features')}, "
      f"gui {gui.get('api_supported')}, latency {extensions.get('clap.latency', {}).get('latency')}, "
      f"state {extensions.get('clap.state', {}).get('bytes-written')} bytes")
for problem in problems:
    print("FAILED: " + problem)
sys.exit(1 if problems else 0)
EOF
if [ "$platform" = linux ] && [ "$status" -eq 0 ]; then
  reported=$("$python" -c 'import json, sys; t = open(sys.argv[1]).read(); r = json.loads(t[t.index("{"):]); print(r["plugins"][0]["extensions"]["clap.latency"]["latency"])' "$logs/reported.json" 2>&1) || reported="unreadable: $reported"
  if [[ "$reported" =~ ^[1-9][0-9]*$ ]]; then
    echo "clap-info with report-latency = yes: latency $reported"
  else
    echo "FAILED: with report-latency = yes clap-info reads the latency $reported, expected a delay above 0"
    status=1
  fi
fi
if [ "$platform" = linux ] && [ -e "$no_settings" ]; then
  echo "FAILED: the runs made the folder $no_settings"
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "clap-info's whole output: $logs/out.json"
  trap - EXIT
  cleanup
  exit 1
fi
rm -rf "$logs"
exit 0

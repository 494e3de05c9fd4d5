#!/usr/bin/env bash
# Sets up a Debian machine, builds the plug-in in Release, installs it into
# ~/.vst3 (VST3), ~/.clap (CLAP) and ~/.lv2 (LV2) and shows what a host sees and hears. Then, without any hardware,
# shows the whole capture path: a private PulseAudio server with a virtual
# LX-4 (a 997 Hz sine of amplitude 0.5), the devices the plug-in sees, the
# plug-in run in real time, the level and frequency that arrived, and a WAV
# file of it; and, when an X display (or Xvfb) is at hand, the editor clicked
# once and a picture of it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh build
# The preset sets every option, none left from an earlier configuration of
# build (scripts/test.sh configures the same folder with the tests on).
cmake --preset release-no-tests
cmake --build --preset release-no-tests -j"$(nproc)"

bundle="build/Tarnik Tendra LX-4 Input.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tarnik Tendra LX-4 Input.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Tarnik Tendra LX-4 Input.vst3"
mkdir -p "$HOME/.clap"
install -m 0644 "build/Tarnik Tendra LX-4 Input.clap" "$HOME/.clap/Tarnik Tendra LX-4 Input.clap"
echo "Installed: $HOME/.clap/Tarnik Tendra LX-4 Input.clap"
lv2_bundle="build/Tarnik Tendra LX-4 Input.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Tarnik Tendra LX-4 Input.lv2"
cp -r "$lv2_bundle" "$HOME/.lv2/"
echo "Installed: $HOME/.lv2/Tarnik Tendra LX-4 Input.lv2"

installed="$HOME/.vst3/Tarnik Tendra LX-4 Input.vst3"
build/lx4-host info "$installed"
build/lx4-host info "$HOME/.clap/Tarnik Tendra LX-4 Input.clap"
build/lx4-host info "$HOME/.lv2/Tarnik Tendra LX-4 Input.lv2"
build/lx4-host run "$installed" --rate 48000 --block 256 --seconds 2 --wav build/lx4-output.wav

echo
echo "=== The capture path with a virtual LX-4 on a private audio server"
bash scripts/install-packages.sh run
# Short and free of spaces: the server's socket lives in it.
demo_dir=/tmp/lx4-demo-$$
stop_demo_server() {
  bash tests/pulse/pulse-server.sh stop "$demo_dir" >/dev/null 2>&1 || true
  rm -rf "$demo_dir"
}
trap stop_demo_server EXIT
# With this script's pid as owner, the server also goes if the script dies.
bash tests/pulse/pulse-server.sh start "$demo_dir" $$ >/dev/null
bash tests/e2e/virtual-lx4.sh add "$demo_dir" lx4demo "Tarnik Tendra LX-4 (virtual)" 48000 997 >/dev/null
echo "Private PulseAudio server in $demo_dir with a virtual LX-4 (id lx4demo): 997 Hz, amplitude 0.5, 48000 Hz"
# PULSE_SERVER, PULSE_CLIENTCONFIG, PULSE_COOKIE: the private server only.
while IFS= read -r variable; do export "${variable?}"; done < <(bash tests/pulse/pulse-server.sh env "$demo_dir")

echo
build/lx4-host devices
echo
wav=build/lx4-virtual-lx4.wav
report=$(build/lx4-host run "$installed" --rate 48000 --block 256 --seconds 5 --settle 2 --wav "$wav")
echo "$report"

value() { sed -n "s/^$1: //p" <<<"$report"; }
echo
echo "=== What arrived (from 2 s on; the virtual LX-4 sends -6.02 dBFS peak, -9.03 dBFS RMS, 997 Hz)"
for channel in 0 1; do
  key="output\\.channel\\[$channel\\]"
  echo "channel $channel: first sound at $(value "$key\\.first_sound_seconds") s," \
    "peak $(value "$key\\.peak_dbfs") dBFS, RMS $(value "$key\\.rms_dbfs") dBFS," \
    "frequency $(value "$key\\.frequency_hz") Hz"
done
echo "WAV file of the whole run: $wav"

echo
echo "=== The editor, clicked once on its device bar, and a picture of it"
png=build/editor.png
# start_xvfb, stop_xvfb: a private Xvfb.
. scripts/xvfb.sh
trap 'stop_xvfb; stop_demo_server' EXIT
# The editor on display $1; status 3 when that display cannot be opened.
show_editor() {
  local errors status=0
  errors=$(mktemp)
  DISPLAY=$1 build/lx4-host editor "$installed" --seconds 3 --click 250,100@2 --png "$png" 2>"$errors" || status=$?
  if [ "$status" -ne 0 ] && grep -q "cannot open the X display" "$errors"; then
    status=3
  else
    cat "$errors" >&2
  fi
  rm -f "$errors"
  return "$status"
}
shown=""
if [ -n "${DISPLAY:-}" ]; then
  status=0
  show_editor "$DISPLAY" || status=$?
  case $status in
    0) shown="the display $DISPLAY" ;;
    3) echo "The display $DISPLAY cannot be opened." ;;
    *) exit "$status" ;;
  esac
fi
if [ -z "$shown" ] && command -v Xvfb >/dev/null 2>&1; then
  if start_xvfb; then
    status=0
    show_editor "$xvfb_display" || status=$?
    [ "$status" -eq 0 ] || exit "$status"
    shown="a private Xvfb ($xvfb_display)"
  else
    echo "Xvfb did not start: $(tail -n 3 "$xvfb_dir/log")"
  fi
  stop_xvfb
fi
if [ -n "$shown" ]; then
  echo "Picture of the editor on $shown: $png"
else
  echo "No X display to be had (DISPLAY unset or unreachable, no Xvfb installed): no picture of the editor."
fi

stop_demo_server
echo "Stopped the private audio server."

#!/usr/bin/env bash
# hear_check.sh BUNDLE...
#
# Whether a real host hears the LX-4 through the plug-in, in each format
# given (a .vst3 and an .lv2 bundle folder, one or both): a private
# PulseAudio server (tests/pulse/pulse-server.sh) with one virtual LX-4
# (tests/e2e/virtual-lx4.sh: a 997 Hz sine of amplitude 0.5, streamed at
# 44100 Hz), and one headless Ardour 7 session (ardour7-lua, "None (Dummy)"
# backend, 48 kHz) with a stereo track per format, each with the plug-in
# alone, transport rolling. The formats share the session, so each stretch
# below is one for all of them. Checks, on each track's post-fader peak
# meter:
#   - the plug-in takes the lone LX-4 by itself and the track hears it at
#     -6.02 dBFS (+/- 1 dB) on both channels;
#   - removing the LX-4 while the session runs makes the track fall silent
#     (exact digital silence), and it stays silent;
#   - adding it again brings the sound back at the same level, with nothing
#     done in Ardour;
#   - stopping the audio server makes the track fall silent, and starting
#     it again with the LX-4 brings the sound back at the same level, with
#     nothing done in Ardour;
#   - the session closes: Ardour destroys the plug-in, which must return
#     (a plug-in that cannot let go of its device would hang the host here;
#     if closing has not finished 20 s after it began, the audio server is
#     stopped to free the plug-in and the check fails);
#   - Ardour printed no [ERROR]/[FATAL] line and no warning about the
#     plug-in, did not crash and did not hang.
# Ardour's process gets PULSE_SERVER, PULSE_CLIENTCONFIG and PULSE_COOKIE of
# the private server, so the plug-in inside it talks to that server only.
#
# Headless, non-interactive, no network; needs the ardour, pulseaudio and
# pulseaudio-utils packages. Temp files are removed at exit (KEEP_TMP=1
# keeps them). Exit status 0 only if every check passed.
set -u

DEVICE_DESCRIPTION="Tarnik Tendra LX-4 (virtual)"
DEVICE_RATE=44100
TONE_HZ=997
EXPECT_PEAK_DB=-6.02 # 20 log10(0.5)

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"
virtual_script="$here/../e2e/virtual-lx4.sh"

check_start_formats hear_check "$@"
require_tools "$SCANNER" "$LUA_TOOL"
make_temp
sess="$tmp/session"

# the private audio server and the virtual LX-4; the scanner runs against
# the same server, as the plug-in lists devices as soon as it exists
start_pulse
device_name=lx4hear$$
if ! out=$(bash "$virtual_script" add "$pulse_dir" "$device_name" "$DEVICE_DESCRIPTION" "$DEVICE_RATE" "$TONE_HZ" 2>&1); then
	bad "virtual LX-4 added: $out"
	finish
fi
ok "virtual LX-4 '$DEVICE_DESCRIPTION' ($device_name): $TONE_HZ Hz sine, amplitude 0.5, at $DEVICE_RATE Hz"
index_bundles
types=$(for f in "${formats[@]}"; do plugin_type "$f"; done | paste -sd, -)

# the session run, watched: closing must not hang
log="$tmp/session.log"
run_lua "$log" HEAR-CHECK "$here/hear_check.lua" "$sess" "$EXPECT_NAME" "$virtual_script" "$pulse_dir" \
	"$device_name" "$DEVICE_DESCRIPTION" "$DEVICE_RATE" "$TONE_HZ" "$EXPECT_PEAK_DB" "$pulse_script" $$ "$types"
check_lua_log "$log" HEAR-CHECK

finish

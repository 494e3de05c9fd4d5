#!/usr/bin/env bash
# session_check.sh BUNDLE...
#
# Runs the plug-in inside a real, headless Ardour 7 session (Debian's
# ardour7-lua, "None (Dummy)" audio backend, 48 kHz), in each format given
# (a .vst3 and an .lv2 bundle folder, one or both), a track per format in
# the one session, and checks for each:
#   - Ardour lists the plug-in (name, vendor "Quilbex", category: "Fx" for
#     the VST3, "Plugin" for the LV2, its unique id: the VST3's class id, the
#     LV2's URI, 2 audio in / 2 audio out, no MIDI);
#   - a stereo audio track gets Ardour's "ACE Noise" generator (-18 dBFS
#     reference signal) and then the plug-in, inserted by name: Ardour
#     instantiates it as one instance, 2 in / 2 out, no control a user can
#     set, a latency of 0;
#   - with the transport rolling, the track's post-fader peak meter reads
#     exact digital silence (-inf) while the plug-in is active, the noise
#     (> -40 dBFS) while it is deactivated, and silence again after
#     re-activation;
#   - the session saves (a Processor node of the format with our unique id,
#     count 1),
#     closes, re-loads with the plug-in re-instantiated on the same track,
#     and the audio checks pass again;
#   - Ardour printed no [ERROR]/[FATAL] line and no warning about the
#     plug-in, did not crash and did not hang (timeouts).
# The headless tool's list of VST3 plug-ins comes from Ardour's scan cache
# only (it never scans by itself), so a VST3 bundle is first copied into
# $HOME/.vst3 of a throw-away HOME and indexed with Ardour's own scanner,
# exactly as Ardour's "scan for plug-ins" does; an LV2 bundle goes into
# $HOME/.lv2, which Ardour reads by itself.
#
# Headless, non-interactive, no network; temp files are removed at exit
# (set KEEP_TMP=1 to keep them). Exit status 0 only if every check passed.
set -u

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"

check_start_formats session_check "$@"
require_tools "$SCANNER" "$LUA_TOOL"
make_temp
sess="$tmp/session"
index_bundles
formats_args=()
for f in "${formats[@]}"; do
	case $f in
		vst3) formats_args+=(VST3 "$EXPECT_UID" Fx) ;;
		lv2) formats_args+=(LV2 "$EXPECT_LV2_URI" Plugin) ;;
	esac
done

log="$tmp/session.log"
run_lua "$log" SESSION-CHECK "$here/session_check.lua" "$sess" "$EXPECT_NAME" "$EXPECT_VENDOR" "${formats_args[@]}"
check_lua_log "$log" SESSION-CHECK

finish

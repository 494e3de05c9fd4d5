#!/usr/bin/env bash
# session_check.sh BUNDLE
#
# Runs the plug-in inside a real, headless Ardour 7 session (Debian's
# ardour7-lua, "None (Dummy)" audio backend, 48 kHz) and checks:
#   - Ardour lists the VST3 (name, vendor "Quilbex", category "Fx", uid,
#     2 audio in / 2 audio out, no MIDI);
#   - a stereo audio track gets Ardour's "ACE Noise" generator (-18 dBFS
#     reference signal) and then the plug-in, inserted by name: Ardour
#     instantiates it as one VST3 instance, 2 in / 2 out, no parameters;
#   - with the transport rolling, the track's post-fader peak meter reads
#     exact digital silence (-inf) while the plug-in is active, the noise
#     (> -40 dBFS) while it is deactivated, and silence again after
#     re-activation;
#   - the session saves (vst3 Processor node with our unique-id, count 1),
#     closes, re-loads with the plug-in re-instantiated on the same track,
#     and the audio checks pass again;
#   - Ardour printed no [ERROR]/[FATAL] line and no warning about the
#     plug-in, did not crash and did not hang (timeouts).
# The plug-in list of the headless tool comes from Ardour's scan cache only
# (it never scans by itself), so the bundle is first copied into
# $HOME/.vst3 of a throw-away HOME and indexed with Ardour's own scanner,
# exactly as Ardour's "scan for plug-ins" does.
#
# Headless, non-interactive, no network; temp files are removed at exit
# (set KEEP_TMP=1 to keep them). Exit status 0 only if every check passed.
set -u

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"

check_start session_check "$@"
require_format vst3
require_tools "$SCANNER" "$LUA_TOOL"
make_temp
sess="$tmp/session"
index_bundle

log="$tmp/session.log"
run_lua "$log" SESSION-CHECK "$here/session_check.lua" "$sess" "$EXPECT_NAME" "$EXPECT_UID" "$EXPECT_VENDOR"
check_lua_log "$log" SESSION-CHECK

finish

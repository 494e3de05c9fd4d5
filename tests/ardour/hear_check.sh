#!/usr/bin/env bash
# hear_check.sh BUNDLE
#
# Whether a real host hears the LX-4 through the plug-in: a private
# PulseAudio server (tests/pulse/pulse-server.sh) with one virtual LX-4
# (tests/e2e/virtual-lx4.sh: a 997 Hz sine of amplitude 0.5, streamed at
# 44100 Hz), and a headless Ardour 7 session (ardour7-lua, "None (Dummy)"
# backend, 48 kHz) with the plug-in alone on a stereo track, transport
# rolling. Checks, on the track's post-fader peak meter:
#   - the plug-in takes the lone LX-4 by itself and the track hears it at
#     -6.02 dBFS (+/- 1 dB) on both channels;
#   - removing the LX-4 while the session runs makes the track fall silent
#     (exact digital silence), and it stays silent;
#   - adding it again brings the sound back at the same level, with nothing
#     done in Ardour;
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

EXPECT_NAME="Tarnik Tendra LX-4 Input"
EXPECT_VENDOR="Quilbex"
DEVICE_DESCRIPTION="Tarnik Tendra LX-4 (virtual)"
DEVICE_RATE=44100
TONE_HZ=997
EXPECT_PEAK_DB=-6.02 # 20 log10(0.5)
CLOSE_GRACE=20       # seconds Ardour may take to close the session
LUA_TIMEOUT=150

SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
LUA_TOOL=/usr/bin/ardour7-lua
here=$(cd "$(dirname "$0")" && pwd -P)
pulse_script="$here/../pulse/pulse-server.sh"
virtual_script="$here/../e2e/virtual-lx4.sh"

if [ $# -ne 1 ]; then
	echo "usage: $0 BUNDLE.vst3" >&2
	exit 2
fi

pass=0
fail=0
ok()  { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
finish() {
	echo "hear_check: $pass passed, $fail failed"
	[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
	exit $?
}

bundle_in=$1
if [ ! -d "$bundle_in" ]; then
	bad "bundle directory exists: '$bundle_in'"
	finish
fi
bundle=$(cd "$bundle_in" && pwd -P)
bundle_base=$(basename "$bundle")
if [ ! -f "$bundle/Contents/x86_64-linux/${bundle_base%.vst3}.so" ]; then
	bad "module binary missing: $bundle/Contents/x86_64-linux/${bundle_base%.vst3}.so"
	finish
fi
for f in "$SCANNER" "$LUA_TOOL"; do
	if [ ! -x "$f" ]; then
		bad "$f not found (apt-get install ardour)"
		finish
	fi
done

tmp=$(mktemp -d)
# The server's folder must be short (a Unix socket path lies inside it).
pulse_dir=/tmp/lx4-hear-$$
device_name=lx4hear$$
cleanup() {
	bash "$pulse_script" stop "$pulse_dir" >/dev/null 2>&1
	rm -rf "$pulse_dir"
	if [ "${KEEP_TMP:-0}" = 1 ]; then
		echo "(kept temp dir $tmp)"
	else
		rm -rf "$tmp"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
home="$tmp/home"
mkdir -p "$home/.vst3"
sess="$tmp/session"

# the private audio server and the virtual LX-4
if ! out=$(bash "$pulse_script" start "$pulse_dir" $$ 2>&1); then
	bad "private PulseAudio server started: $out"
	finish
fi
ok "private PulseAudio server in $pulse_dir"
if ! out=$(bash "$virtual_script" add "$pulse_dir" "$device_name" "$DEVICE_DESCRIPTION" "$DEVICE_RATE" "$TONE_HZ" 2>&1); then
	bad "virtual LX-4 added: $out"
	finish
fi
ok "virtual LX-4 '$DEVICE_DESCRIPTION' ($device_name): $TONE_HZ Hz sine, amplitude 0.5, at $DEVICE_RATE Hz"
mapfile -t pulse_env < <(bash "$pulse_script" env "$pulse_dir")

# environment for every Ardour process: throw-away HOME, headless, the
# private audio server
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR
	HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
	XDG_DATA_HOME="$home/.local/share" LD_LIBRARY_PATH=/usr/lib/ardour7 "${pulse_env[@]}")

# private copy in ~/.vst3, indexed by Ardour's own scanner (the headless
# tool reads only the scan cache); the copy is back-dated so that Ardour
# trusts the cache
cp -a "$bundle" "$home/.vst3/"
vst="$home/.vst3/$bundle_base"
module="$vst/Contents/x86_64-linux/${bundle_base%.vst3}.so"
touch -d "@$(($(date +%s) - 60))" "$module"
scanlog="$tmp/scan.log"
timeout -k 5 60 "${run_env[@]}" "$SCANNER" -f -v "$vst" >"$scanlog" 2>&1 </dev/null
src=$?
if [ $src -eq 0 ] && grep -qF "Found Plugin: $EXPECT_NAME" "$scanlog"; then
	ok "Ardour's scanner indexed the bundle"
else
	bad "Ardour's scanner did not index the bundle (exit $src); its output:"
	sed 's/^/      /' "$scanlog"
	finish
fi

# the session run, watched: closing must not hang
log="$tmp/session.log"
timeout -k 10 "$LUA_TIMEOUT" "${run_env[@]}" stdbuf -oL -eL \
	"$LUA_TOOL" -- "$here/hear_check.lua" "$sess" "$EXPECT_NAME" "$virtual_script" "$pulse_dir" \
	"$device_name" "$DEVICE_DESCRIPTION" "$DEVICE_RATE" "$TONE_HZ" "$EXPECT_PEAK_DB" \
	>"$log" 2>&1 </dev/null &
lua_pid=$!
closing_since=""
freed_by_stopping_server=0
while kill -0 "$lua_pid" 2>/dev/null; do
	if [ -z "$closing_since" ] && grep -qx 'HEAR-CHECK-CLOSING' "$log"; then
		closing_since=$SECONDS
	fi
	if [ -n "$closing_since" ] && [ $((SECONDS - closing_since)) -ge "$CLOSE_GRACE" ] &&
		[ "$freed_by_stopping_server" = 0 ] && ! grep -qx 'HEAR-CHECK-END' "$log"; then
		freed_by_stopping_server=1
		bash "$pulse_script" stop "$pulse_dir" >/dev/null 2>&1
	fi
	sleep 0.5
done
wait "$lua_pid"
rc=$?

echo "----- ardour7-lua output (verbatim) -----"
cat "$log"
echo "----- end of ardour7-lua output -----"

lpass=$(grep -c '^PASS: ' "$log")
lfail=$(grep -c '^FAIL: ' "$log")
pass=$((pass + lpass))
fail=$((fail + lfail))

if [ "$freed_by_stopping_server" = 1 ]; then
	bad "closing the session hung for ${CLOSE_GRACE} s: Ardour could not destroy the plug-in until the audio server was stopped"
elif grep -qx 'HEAR-CHECK-CLOSING' "$log"; then
	ok "the session closed (the plug-in let go of its device)"
fi
case $rc in
	0)   ok "ardour7-lua exit status 0" ;;
	124|137) bad "ardour7-lua did not finish within $LUA_TIMEOUT s (hang)" ;;
	*)   if [ $rc -gt 128 ]; then
		     bad "ardour7-lua crashed (signal $((rc - 128)))"
	     else
		     bad "ardour7-lua exit status $rc"
	     fi ;;
esac
if grep -qx 'HEAR-CHECK-END' "$log"; then
	ok "the Lua check ran to its end"
else
	bad "the Lua check stopped early (crash, hang or Lua error)"
fi
if grep -q '^Error: ' "$log"; then
	bad "Lua error: $(grep -m1 '^Error: ' "$log")"
fi

# Ardour's own complaints; our lines start with PASS:/FAIL:/two spaces.
ardour_lines=$(grep -vE '^(PASS|FAIL): |^  |^lua: |^HEAR-CHECK-(CLOSING|END)$' "$log")
errors=$(printf '%s\n' "$ardour_lines" | grep -E '^\[(ERROR|FATAL)\]' || true)
if [ -z "$errors" ]; then
	ok "no [ERROR]/[FATAL] messages from Ardour"
else
	bad "Ardour reported errors:"
	printf '%s\n' "$errors" | sed 's/^/      /'
fi
pat_name=$(printf '%s' "$EXPECT_NAME" | sed 's/[][\.*^$/]/\\&/g')
plug_problems=$(printf '%s\n' "$ardour_lines" |
	grep -iE "$pat_name|$EXPECT_VENDOR|vst3|plug-?in" |
	grep -iE 'warn|error|fail|cannot|could not|invalid|unknown|missing|crash|not (found|installed)' || true)
if [ -z "$plug_problems" ]; then
	ok "no warning/error from Ardour about the plug-in"
else
	bad "Ardour complained about the plug-in:"
	printf '%s\n' "$plug_problems" | sed 's/^/      /'
fi

finish

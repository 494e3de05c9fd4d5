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

EXPECT_NAME="Tarnik Tendra LX-4 Input"
EXPECT_VENDOR="Quilbex"
# class id bytes 20 46 50 44 73 61 6C 63 49 34 78 4C 6C 69 75 51, as Ardour
# prints them on Linux: the bytes in order, upper-case hex
EXPECT_UID="2046504473616C634934784C6C697551"

SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
LUA_TOOL=/usr/bin/ardour7-lua
here=$(cd "$(dirname "$0")" && pwd -P)

if [ $# -ne 1 ]; then
	echo "usage: $0 BUNDLE.vst3" >&2
	exit 2
fi

pass=0
fail=0
ok()  { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
finish() {
	echo "session_check: $pass passed, $fail failed"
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
if [ "${KEEP_TMP:-0}" = 1 ]; then
	echo "(keeping temp dir $tmp)"
else
	trap 'rm -rf "$tmp"' EXIT
fi
trap 'exit 130' INT TERM
home="$tmp/home"
mkdir -p "$home/.vst3"
sess="$tmp/session"

# environment for every Ardour process: throw-away HOME, headless
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR
	HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
	XDG_DATA_HOME="$home/.local/share" LD_LIBRARY_PATH=/usr/lib/ardour7)

# private copy in a standard VST3 location (~/.vst3). Ardour trusts its
# cache only if the module is older than the cache file: back-date the copy.
cp -a "$bundle" "$home/.vst3/"
vst="$home/.vst3/$bundle_base"
module="$vst/Contents/x86_64-linux/${bundle_base%.vst3}.so"
touch -d "@$(( $(date +%s) - 60 ))" "$module"

scanlog="$tmp/scan.log"
timeout -k 5 60 "${run_env[@]}" "$SCANNER" -f -v "$vst" >"$scanlog" 2>&1 </dev/null
src=$?
cache="$home/.cache/ardour7/vst/$(printf '%s' "$module" | sha1sum | cut -d' ' -f1).v3i"
if [ $src -eq 0 ] && [ -f "$cache" ] && grep -qF "Found Plugin: $EXPECT_NAME" "$scanlog"; then
	ok "Ardour's scanner indexed the bundle (cache $(basename "$cache"))"
else
	bad "Ardour's scanner did not index the bundle (exit $src); its output:"
	sed 's/^/      /' "$scanlog"
	finish
fi

# the session run
log="$tmp/session.log"
timeout -k 10 150 "${run_env[@]}" stdbuf -oL -eL \
	"$LUA_TOOL" "$here/session_check.lua" "$sess" "$EXPECT_NAME" "$EXPECT_UID" "$EXPECT_VENDOR" \
	>"$log" 2>&1 </dev/null
rc=$?

echo "----- ardour7-lua output (verbatim) -----"
cat "$log"
echo "----- end of ardour7-lua output -----"

# results of the checks done inside Ardour
lpass=$(grep -c '^PASS: ' "$log")
lfail=$(grep -c '^FAIL: ' "$log")
pass=$((pass + lpass))
fail=$((fail + lfail))

case $rc in
	0)   ok "ardour7-lua exit status 0" ;;
	124|137) bad "ardour7-lua did not finish within 150 s (hang)" ;;
	*)   if [ $rc -gt 128 ]; then
		     bad "ardour7-lua crashed (signal $((rc - 128)))"
	     else
		     bad "ardour7-lua exit status $rc"
	     fi ;;
esac
if grep -qx 'SESSION-CHECK-END' "$log"; then
	ok "the Lua check ran to its end"
else
	bad "the Lua check stopped early (crash, hang or Lua error)"
fi
if grep -q '^Error: ' "$log"; then
	bad "Lua error: $(grep -m1 '^Error: ' "$log")"
fi

# Ardour's own complaints. Our own result lines start with PASS:/FAIL:/two
# spaces and are not Ardour's.
ardour_lines=$(grep -vE '^(PASS|FAIL): |^  |^lua: |^SESSION-CHECK-END$' "$log")
errors=$(printf '%s\n' "$ardour_lines" | grep -E '^\[(ERROR|FATAL)\]' || true)
if [ -z "$errors" ]; then
	ok "no [ERROR]/[FATAL] messages from Ardour"
else
	bad "Ardour reported errors:"
	printf '%s\n' "$errors" | sed 's/^/      /'
fi
# anything naming the plug-in (or VST3 in general) together with a problem word
pat_name=$(printf '%s' "$EXPECT_NAME" | sed 's/[][\.*^$/]/\\&/g')
plug_problems=$(printf '%s\n' "$ardour_lines" \
	| grep -iE "$pat_name|$EXPECT_VENDOR|vst3|plug-?in" \
	| grep -iE 'warn|error|fail|cannot|could not|invalid|unknown|missing|crash|not (found|installed)' || true)
if [ -z "$plug_problems" ]; then
	ok "no warning/error from Ardour about the plug-in"
else
	bad "Ardour complained about the plug-in:"
	printf '%s\n' "$plug_problems" | sed 's/^/      /'
fi
other_warn=$(printf '%s\n' "$ardour_lines" | grep -E '^\[WARNING\]' | sort -u || true)
if [ -n "$other_warn" ]; then
	echo "note: other Ardour warnings (not about the plug-in):"
	printf '%s\n' "$other_warn" | sed 's/^/      /'
fi

finish

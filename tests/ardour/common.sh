# shellcheck shell=bash disable=SC2034 # its variables are for the scripts that source it
# common.sh: what the Ardour check scripts in this folder share. Sourced by
# them, not run on its own.
#
#   check_start NAME "$@"   usage (exit 2 unless one BUNDLE argument), the
#                           PASS/FAIL counters, and the bundle: bundle,
#                           bundle_base, bundle_module (its binary) and
#                           format (vst3 or lv2, from the folder's suffix),
#                           all checked
#   check_start_formats NAME "$@"
#                           the same for one or more bundles, each of another
#                           format, for checks that run every format in one
#                           session: bundles, formats (in argument order)
#   require_format FORMAT   the bundle must be of that format
#   require_tools FILE...   each must be executable (Ardour's tools)
#   require_python          sets PY
#   make_temp               tmp, a throw-away home, run_env (the environment
#                           of every Ardour process); removed at exit unless
#                           KEEP_TMP=1
#   start_pulse             a private PulseAudio server in pulse_dir, added to
#                           run_env, stopped at exit
#   index_bundle            puts the bundle (index_bundles: every bundle)
#                           where Ardour looks: a VST3 into ~/.vst3, indexed
#                           with Ardour's scanner (the headless tool reads
#                           only the scan cache, it never scans by itself);
#                           an LV2 into ~/.lv2, which Ardour reads by itself
#   plugin_type FORMAT      Ardour's name of the format (ARDOUR.PluginType)
#   run_lua LOG MARKER SCRIPT ARGS...
#                           ardour7-lua on SCRIPT, output in LOG, bounded by
#                           LUA_TIMEOUT; sets lua_rc
#   check_lua_log LOG MARKER [LABEL]
#                           the Lua script's own PASS/FAIL lines, and how
#                           Ardour fared: exit status, the script's end
#                           marker, [ERROR]/[FATAL] lines, complaints about
#                           the plug-in
#
# A Lua script prints MARKER-CLOSING before it closes its session and
# MARKER-END when it ran to its end. Lines it prints that start with PASS:,
# FAIL:, lua: or two spaces are its own, not Ardour's.

EXPECT_NAME="Tarnik Tendra LX-4 Input"
EXPECT_VENDOR="Quilbex"
# class id bytes 20 46 50 44 73 61 6C 63 49 34 78 4C 6C 69 75 51, as Ardour
# prints them on Linux: the bytes in order, upper-case hex
EXPECT_UID="2046504473616C634934784C6C697551"
# the LV2 plug-in's URI, which Ardour shows as its unique id
EXPECT_LV2_URI="urn:quilbex:lx4-input"
# the LV2 bundle's binary, beside its Turtle files
LV2_BINARY="lx4-input.so"

SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
LUA_TOOL=/usr/bin/ardour7-lua
LUA_TIMEOUT=${LUA_TIMEOUT:-150}
CLOSE_GRACE=${CLOSE_GRACE:-20} # seconds Ardour may take to close a session
ardour_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
pulse_script="$ardour_tests/../pulse/pulse-server.sh"

pass=0
fail=0
ok()  { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
check_eq() { # label actual expected
	if [ "$2" = "$3" ]; then ok "$1 = '$2'"; else bad "$1 = '$2' (expected '$3')"; fi
}
finish() {
	echo "$check_name: $pass passed, $fail failed"
	[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
	exit $?
}

# The format of a bundle folder and its binary: sets bundle_format and
# bundle_binary, or fails the check.
take_bundle() {
	local path=$1 base
	base=$(basename "$path")
	case $base in
		*.vst3) bundle_format=vst3 bundle_binary="$path/Contents/x86_64-linux/${base%.vst3}.so" ;;
		*.lv2) bundle_format=lv2 bundle_binary="$path/$LV2_BINARY" ;;
		*) bad "bundle folder of a known format (.vst3 or .lv2): '$path'"
		   finish ;;
	esac
	if [ -f "$bundle_binary" ]; then
		ok "$bundle_format binary exists: $bundle_binary"
	else
		bad "$bundle_format binary missing: $bundle_binary"
		finish
	fi
}

check_start_formats() {
	check_name=$1
	shift
	if [ $# -lt 1 ]; then
		echo "usage: $0 BUNDLE.vst3|BUNDLE.lv2..." >&2
		exit 2
	fi
	bundles=()
	formats=()
	local path binaries=()
	for path in "$@"; do
		if [ ! -d "$path" ]; then
			bad "bundle directory exists: '$path'"
			finish
		fi
		path=$(cd "$path" && pwd -P)
		take_bundle "$path"
		if [[ " ${formats[*]} " == *" $bundle_format "* ]]; then
			bad "one bundle per format: a second $bundle_format bundle '$path'"
			finish
		fi
		bundles+=("$path")
		formats+=("$bundle_format")
		binaries+=("$bundle_binary")
	done
	bundle=${bundles[0]}
	bundle_base=$(basename "$bundle")
	format=${formats[0]}
	bundle_module=${binaries[0]}
}

# For checks of one format's own machinery (its scanner, its cache).
require_format() {
	if [ "$format" != "$1" ]; then
		bad "$check_name checks a bundle of the format $1, not $format: '$bundle'"
		finish
	fi
}

check_start() {
	if [ $# -ne 2 ]; then
		echo "usage: $0 BUNDLE.vst3|BUNDLE.lv2" >&2
		exit 2
	fi
	check_start_formats "$@"
}

plugin_type() {
	case $1 in
		vst3) echo VST3 ;;
		lv2) echo LV2 ;;
	esac
}

require_tools() {
	local f
	for f in "$@"; do
		if [ ! -x "$f" ]; then
			bad "$f not found (apt-get install ardour)"
			finish
		fi
	done
}

require_python() {
	PY=/usr/bin/python3
	[ -x "$PY" ] || PY=$(command -v python3 || true)
	if [ -z "$PY" ]; then
		bad "python3 is needed to read Ardour's XML files"
		finish
	fi
}

# Run at exit, before the temp folder goes.
exit_hooks=()
run_exit_hooks() {
	local hook
	for hook in "${exit_hooks[@]}"; do "$hook"; done
	if [ -n "${tmp:-}" ]; then
		if [ "${KEEP_TMP:-0}" = 1 ]; then
			echo "(kept temp dir $tmp)"
		else
			rm -rf "$tmp"
		fi
	fi
}

make_temp() {
	tmp=$(mktemp -d)
	trap run_exit_hooks EXIT
	trap 'exit 130' INT TERM
	home="$tmp/home"
	mkdir -p "$home/.vst3"
	# headless, and a HOME of our own so that caches and settings are ours only
	# LV2 bundles from ~/.lv2 only (Ardour adds its own), so a copy
	# installed on the machine never stands in for the one checked
	run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR
		HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
		XDG_DATA_HOME="$home/.local/share" LD_LIBRARY_PATH=/usr/lib/ardour7 LV2_PATH="$home/.lv2")
}

stop_pulse() {
	bash "$pulse_script" stop "$pulse_dir" >/dev/null 2>&1
	rm -rf "$pulse_dir"
}

start_pulse() {
	# short: the server's socket lies inside it
	pulse_dir=/tmp/lx4-$check_name-$$
	exit_hooks+=(stop_pulse)
	local out
	if ! out=$(bash "$pulse_script" start "$pulse_dir" $$ 2>&1); then
		bad "private PulseAudio server started: $out"
		finish
	fi
	ok "private PulseAudio server in $pulse_dir"
	local pulse_env
	mapfile -t pulse_env < <(bash "$pulse_script" env "$pulse_dir")
	# Ardour's process, and the plug-in in it, talk to this server only
	run_env+=("${pulse_env[@]}")
}

index_bundle() {
	if [ "$format" = lv2 ]; then
		mkdir -p "$home/.lv2"
		cp -a "$bundle" "$home/.lv2/"
		ok "the LV2 bundle in ~/.lv2, where Ardour finds it by itself"
		return
	fi
	cp -a "$bundle" "$home/.vst3/"
	vst="$home/.vst3/$bundle_base"
	module="$vst/Contents/x86_64-linux/${bundle_base%.vst3}.so"
	# Ardour trusts its cache only if the module is older than the cache file
	touch -d "@$(($(date +%s) - 60))" "$module"
	local scanlog="$tmp/scan.log" src cache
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
}

index_bundles() {
	local i
	for i in "${!bundles[@]}"; do
		bundle=${bundles[$i]}
		bundle_base=$(basename "$bundle")
		format=${formats[$i]}
		index_bundle
	done
	bundle=${bundles[0]}
	bundle_base=$(basename "$bundle")
	format=${formats[0]}
}

# Watched while it runs: if closing the session has not finished CLOSE_GRACE
# seconds after MARKER-CLOSING, the audio server is stopped to free a plug-in
# stuck on its device, and check_lua_log reports the hang.
run_lua() {
	local log=$1 marker=$2
	shift 2
	timeout -k 10 "$LUA_TIMEOUT" "${run_env[@]}" stdbuf -oL -eL \
		"$LUA_TOOL" -- "$@" >"$log" 2>&1 </dev/null &
	local lua_pid=$! closing_since=""
	lua_freed=0
	while kill -0 "$lua_pid" 2>/dev/null; do
		if [ -z "$closing_since" ] && grep -qx "$marker-CLOSING" "$log"; then
			closing_since=$SECONDS
		fi
		if [ -n "$closing_since" ] && [ $((SECONDS - closing_since)) -ge "$CLOSE_GRACE" ] &&
			[ "$lua_freed" = 0 ] && [ -n "${pulse_dir:-}" ] && ! grep -qx "$marker-END" "$log"; then
			lua_freed=1
			bash "$pulse_script" stop "$pulse_dir" >/dev/null 2>&1
		fi
		sleep 0.5
	done
	wait "$lua_pid"
	lua_rc=$?
}

check_lua_log() {
	local log=$1 marker=$2 label=${3:-}
	local at=${label:+$label: }
	echo "----- ardour7-lua output${label:+ ($label)} (verbatim) -----"
	cat "$log"
	echo "----- end of ardour7-lua output -----"

	pass=$((pass + $(grep -c '^PASS: ' "$log")))
	fail=$((fail + $(grep -c '^FAIL: ' "$log")))

	if [ "$lua_freed" = 1 ]; then
		bad "${at}closing the session hung for ${CLOSE_GRACE} s: Ardour could not destroy the plug-in until the audio server was stopped"
	elif grep -qx "$marker-CLOSING" "$log"; then
		ok "${at}the session closed (the plug-in let go of its device)"
	fi
	case $lua_rc in
		0) ok "${at}ardour7-lua exit status 0" ;;
		124 | 137) bad "${at}ardour7-lua did not finish within $LUA_TIMEOUT s (hang)" ;;
		*) if [ "$lua_rc" -gt 128 ]; then
			   bad "${at}ardour7-lua crashed (signal $((lua_rc - 128)))"
		   else
			   bad "${at}ardour7-lua exit status $lua_rc"
		   fi ;;
	esac
	if grep -qx "$marker-END" "$log"; then
		ok "${at}the Lua check ran to its end"
	else
		bad "${at}the Lua check stopped early (crash, hang or Lua error)"
	fi
	if grep -q '^Error: ' "$log"; then
		bad "${at}Lua error: $(grep -m1 '^Error: ' "$log")"
	fi

	local ardour_lines errors pat_name plug_problems other_warn
	ardour_lines=$(grep -vE "^(PASS|FAIL): |^  |^lua: |^$marker-(CLOSING|END)\$" "$log")
	errors=$(printf '%s\n' "$ardour_lines" | grep -E '^\[(ERROR|FATAL)\]' || true)
	if [ -z "$errors" ]; then
		ok "${at}no [ERROR]/[FATAL] messages from Ardour"
	else
		bad "${at}Ardour reported errors:"
		printf '%s\n' "$errors" | sed 's/^/      /'
	fi
	# anything naming the plug-in (or VST3 in general) together with a problem word
	pat_name=$(printf '%s' "$EXPECT_NAME" | sed 's/[][\.*^$/]/\\&/g')
	plug_problems=$(printf '%s\n' "$ardour_lines" |
		grep -iE "$pat_name|$EXPECT_VENDOR|vst3|lv2|plug-?in" |
		grep -iE 'warn|error|fail|cannot|could not|invalid|unknown|missing|crash|not (found|installed)' || true)
	if [ -z "$plug_problems" ]; then
		ok "${at}no warning/error from Ardour about the plug-in"
	else
		bad "${at}Ardour complained about the plug-in:"
		printf '%s\n' "$plug_problems" | sed 's/^/      /'
	fi
	other_warn=$(printf '%s\n' "$ardour_lines" | grep -E '^\[WARNING\]' | sort -u || true)
	if [ -n "$other_warn" ]; then
		echo "note: other Ardour warnings (not about the plug-in):"
		printf '%s\n' "$other_warn" | sed 's/^/      /'
	fi
}

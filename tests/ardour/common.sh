# shellcheck shell=bash disable=SC2034 # its variables are for the scripts that source it
# common.sh: what the Ardour check scripts in this folder share. Sourced by
# them, not run on its own.
#
#   check_start NAME "$@"   usage (exit 2 unless one BUNDLE argument), the
#                           PASS/FAIL counters, and the bundle: bundle,
#                           bundle_base, bundle_module (its .so), all checked
#   require_tools FILE...   each must be executable (Ardour's tools)
#   require_python          sets PY
#   make_temp               tmp, a throw-away home, run_env (the environment
#                           of every Ardour process); removed at exit unless
#                           KEEP_TMP=1
#   start_pulse             a private PulseAudio server in pulse_dir, added to
#                           run_env, stopped at exit
#   index_bundle            copies the bundle into ~/.vst3 and indexes it with
#                           Ardour's scanner: the headless tool reads only the
#                           scan cache, it never scans by itself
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

check_start() {
	check_name=$1
	shift
	if [ $# -ne 1 ]; then
		echo "usage: $0 BUNDLE.vst3" >&2
		exit 2
	fi
	if [ ! -d "$1" ]; then
		bad "bundle directory exists: '$1'"
		finish
	fi
	bundle=$(cd "$1" && pwd -P)
	bundle_base=$(basename "$bundle")
	bundle_module="$bundle/Contents/x86_64-linux/${bundle_base%.vst3}.so"
	if [ -f "$bundle_module" ]; then
		ok "module binary exists: $bundle_module"
	else
		bad "module binary missing: $bundle_module"
		finish
	fi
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
	run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR
		HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config"
		XDG_DATA_HOME="$home/.local/share" LD_LIBRARY_PATH=/usr/lib/ardour7)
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
		grep -iE "$pat_name|$EXPECT_VENDOR|vst3|plug-?in" |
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

#!/usr/bin/env bash
# jalv_check.sh BUNDLE.lv2 PROBE
#
# Whether Debian's jalv, an independent LV2 host, runs the plug-in, shows its
# editor, saves its state and restores it. PROBE is the build's
# lx4-x11-probe (tests/lv2/x11_probe.cpp), which finds the editor on the
# screen, reads its drawing, presses on it and types into jalv's dialog.
#
# Everything is private and stopped at exit: a PulseAudio server
# (tests/pulse/pulse-server.sh) with two virtual LX-4 devices
# (tests/e2e/virtual-lx4.sh) that share one name, so only their ids lx4_a and
# lx4_b tell them apart; a JACK server with the dummy driver (jackd -d dummy,
# 48 kHz, blocks of 256) under a name of its own; an Xvfb display; a
# throw-away HOME. Which device the plug-in opened is read from the audio
# server's log of the capture streams it created.
#   1. jalv.gtk3 shows the editor in its window, with the editor's known
#      drawing; the plug-in opens neither device (nothing chosen yet); a
#      press on the bar opens lx4_a, another lx4_b; jalv's "Save State"
#      (Ctrl+S, a folder's name, Return) writes a state that holds lx4_b;
#      jalv ends cleanly.
#   2. jalv -l with that state: the plug-in opens lx4_b, never lx4_a.
#   3. the same, then jalv's "preset" command with a preset that selects
#      lx4_a (the saved state with the other id, in ~/.lv2): the plug-in
#      moves to lx4_a.
#   4. lx4_b unplugged, lx4_a alone: jalv -l with the state of step 1: once
#      the plug-in has connected to the audio server, it opens nothing for
#      4 s (the choice is kept; the lone lx4_a is not taken).
# Every run: jalv ends with exit status 0 on SIGTERM, within its time, and
# prints no error and no diagnostic line of the plug-in other than the
# editor's window size.
#
# Prints one PASS:/FAIL: line per check and ends with
# "jalv_check: N passed, M failed"; KEEP_TMP=1 keeps the folder with the
# logs and screenshots. Exit status 0 only if every check passed, 77 when a
# tool is missing (scripts/install-packages.sh test installs them).
set -u

URI=urn:quilbex:lx4-input
DESCRIPTION="Tarnik Tendra LX-4 (virtual)"
EDITOR_CLASS="Quilbex-Tarnik Tendra LX-4 Input"
JALV_CLASS=Jalv.gtk3
here=$(cd "$(dirname "$0")" && pwd -P)
pulse_script="$here/../pulse/pulse-server.sh"
virtual_lx4="$here/../e2e/virtual-lx4.sh"

pass=0
fail=0
ok() { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
check_eq() { if [ "$2" = "$3" ]; then ok "$1 = '$2'"; else bad "$1 = '$2' (expected '$3')"; fi; }
finish() {
	echo "jalv_check: $pass passed, $fail failed"
	[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
	exit $?
}

if [ $# -ne 2 ]; then
	echo "usage: $0 BUNDLE.lv2 PROBE" >&2
	exit 2
fi
for tool in jalv jalv.gtk3 jackd jack_wait Xvfb pactl; do
	if ! command -v "$tool" >/dev/null; then
		echo "$tool is missing (apt-get install jalv jackd2 xvfb pulseaudio-utils)"
		exit 77
	fi
done
if [ ! -f "$1/manifest.ttl" ] || [ ! -x "$2" ]; then
	bad "the bundle '$1' and the probe '$2' exist"
	finish
fi
bundle=$(cd "$1" && pwd -P)
probe=$2

tmp=$(mktemp -d)
home="$tmp/home"
mkdir -p "$home/.lv2" "$tmp/lv2"
cp -a "$bundle" "$tmp/lv2/"
pulse_dir=/tmp/lx4-jalv-$$
jack_name=lx4-jalv-$$
pids=()
cleanup() {
	local pid
	for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
	for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
	bash "$pulse_script" stop "$pulse_dir" >/dev/null 2>&1
	rm -rf "$pulse_dir"
	if [ "${KEEP_TMP:-0}" = 1 ]; then echo "(kept $tmp)"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# A jalv that ended early must not end this script when it is sent a command.
trap '' PIPE

# The audio server and its devices.
if ! out=$(bash "$pulse_script" start "$pulse_dir" $$ 2>&1); then
	bad "private PulseAudio server started: $out"
	finish
fi
mapfile -t pulse_env < <(bash "$pulse_script" env "$pulse_dir")
for device in lx4_a lx4_b; do
	if out=$(bash "$virtual_lx4" add "$pulse_dir" "$device" "$DESCRIPTION" 2>&1); then
		ok "virtual LX-4 $device connected"
	else
		bad "virtual LX-4 $device connected: $out"
		finish
	fi
done

# The JACK server, private by its name.
env JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$jack_name" -d dummy -r 48000 -p 256 \
	>"$tmp/jackd.log" 2>&1 </dev/null &
pids+=($!)
if JACK_DEFAULT_SERVER=$jack_name timeout 20 jack_wait -w -t 15 >/dev/null 2>&1; then
	ok "private JACK server '$jack_name' with the dummy driver"
else
	bad "private JACK server '$jack_name' did not start:"
	sed 's/^/      /' "$tmp/jackd.log"
	finish
fi

# The display: Xvfb picks a free number and writes it on descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
	bad "Xvfb started"
	finish
fi
display=":$(head -n 1 "$tmp/display")"
ok "Xvfb on $display"

# Every jalv: the private servers, the throw-away home, the bundle's copy
# and the presets under it; GTK keeps its settings in memory.
run_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
	XDG_CACHE_HOME="$home/.cache" LV2_PATH="$tmp/lv2:$home/.lv2" JACK_DEFAULT_SERVER="$jack_name"
	DISPLAY="$display" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "${pulse_env[@]}")

# The sources of the capture streams the server created since line $1 of
# its log, in order, repeats folded.
opened_since() {
	tail -n +"$(($1 + 1))" "$pulse_dir/pulseaudio.log" |
		sed -n 's/.* Created output [0-9]* ".*" on \(lx4_[ab]\) with .*/\1/p' |
		uniq | paste -sd' ' -
}
# Waits up to $3 s until the devices opened since mark $1 are $2 (or, for
# "", that nothing opened for the whole time), then checks them.
expect_opened() {
	local mark=$1 want=$2 limit=$3 label=$4 start=$SECONDS
	while [ $((SECONDS - start)) -lt "$limit" ]; do
		if [ -n "$want" ] && [ "$(opened_since "$mark")" = "$want" ]; then
			# a moment more: nothing else may open after it
			sleep 2
			break
		fi
		sleep 0.25
	done
	check_eq "$label: devices the plug-in opened, as the server logged them" "$(opened_since "$mark")" "$want"
}

# Waits up to $2 s for a client of the audio server to connect since mark
# $1: in jalv's process only the plug-in talks to it, so this is the plug-in
# running and looking for devices. Without it, a check that nothing opened
# would pass for a jalv that had not started yet.
expect_connected() {
	local mark=$1 limit=$2 label=$3 start=$SECONDS
	while [ $((SECONDS - start)) -lt "$limit" ]; do
		if tail -n +"$((mark + 1))" "$pulse_dir/pulseaudio.log" | grep -q 'client\.c: Created [0-9]* "Native client'; then
			ok "$label: the plug-in connected to the audio server"
			return 0
		fi
		sleep 0.25
	done
	bad "$label: no client of the audio server within $limit s (the plug-in did not run)"
}

jalv_pid=""
# start_jalv LOG PROGRAM ARGS...: in the background, in the throw-away home
# (where jalv's dialogs open), with its output in LOG.
start_jalv() {
	local log=$1
	shift
	if [ "$1" = jalv ]; then
		# the console's commands come from a FIFO this script writes to
		rm -f "$tmp/commands"
		mkfifo "$tmp/commands"
		(cd "$home" && exec timeout -k 5 90 "${run_env[@]}" "$@" "$URI" <"$tmp/commands" >"$log" 2>&1) &
		jalv_pid=$!
		exec 4>"$tmp/commands"
	else
		(cd "$home" && exec timeout -k 5 90 "${run_env[@]}" "$@" "$URI" </dev/null >"$log" 2>&1) &
		jalv_pid=$!
	fi
}
# stop_jalv LOG LABEL: SIGTERM, then what its run left.
stop_jalv() {
	local log=$1 label=$2 status
	exec 4>&- 2>/dev/null
	kill -TERM "$jalv_pid" 2>/dev/null
	wait "$jalv_pid"
	status=$?
	check_eq "$label: jalv's exit status after SIGTERM" "$status" 0
	local problems
	problems=$(grep -vE '^\[dpf\] createNextWindow ' "$log" | grep -iE '^\[dpf\]|error|critical|segmentation|abort' || true)
	if [ -z "$problems" ]; then
		ok "$label: no error and no diagnostic of the plug-in in jalv's output"
	else
		bad "$label: jalv's output has:"
		printf '%s\n' "$problems" | sed 's/^/      /'
	fi
	if [ "$status" -ne 0 ] || [ -n "$problems" ]; then
		echo "----- jalv's output ($label) -----"
		cat "$log"
		echo "-----"
	fi
}
mark_log() { wc -l <"$pulse_dir/pulseaudio.log"; }
saved_device() { sed -n 's/.*<urn:quilbex:lx4-input#device> "\([^"]*\)".*/\1/p' "$1/state.ttl" 2>/dev/null | head -n 1; }

echo "=== 1. jalv.gtk3: the editor, two presses, Save State"
mark=$(mark_log)
start_jalv "$tmp/gtk.log" jalv.gtk3
if "$probe" "$display" editor "$EDITOR_CLASS" 20 "$tmp/editor.png" >"$tmp/probe.log" 2>&1; then
	sed 's/^PASS: /PASS: jalv.gtk3: /' "$tmp/probe.log" | while IFS= read -r line; do echo "$line"; done
	pass=$((pass + $(grep -c '^PASS: ' "$tmp/probe.log")))
else
	fail=$((fail + 1))
	echo "FAIL: jalv.gtk3 shows the editor with its known drawing:"
	sed 's/^/      /' "$tmp/probe.log"
	"$probe" "$display" screen "$tmp/screen-editor.png" 2>/dev/null
fi
# the editor embedded in jalv's own window
if where=$("$probe" "$display" wait "$JALV_CLASS" 5) && editor=$("$probe" "$display" wait "$EDITOR_CLASS" 5); then
	ok "the editor ($editor) sits in jalv's window ($where)"
	check_eq "the editor's window size" "$(printf '%s' "$editor" | sed 's/^[^ ]* \([0-9]*x[0-9]*\)+.*/\1/')" 500x152
else
	bad "jalv's window and the editor's found on the display"
fi
expect_opened "$mark" "" 3 "step 1, two LX-4 and nothing chosen"
"$probe" "$display" press "$EDITOR_CLASS" 250 100
expect_opened "$mark" "lx4_a" 10 "step 1, after a press on the bar"
"$probe" "$display" press "$EDITOR_CLASS" 250 100
expect_opened "$mark" "lx4_a lx4_b" 10 "step 1, after a second press"

# jalv's Save State: its accelerator, then a new folder's name in the
# dialog and Return. GTK's dialog for a new folder may create the folder on
# the first Return and stay open; a second Return accepts it then, and that
# is said.
state_b="$home/state_b"
"$probe" "$display" point "$JALV_CLASS"
"$probe" "$display" keys ctrl+s
if "$probe" "$display" wait "title:Save State" 5 >/dev/null; then
	ok "Ctrl+S opens jalv's Save State dialog"
	sleep 0.5
	"$probe" "$display" keys "text:state_b" Return
	for _ in $(seq 30); do [ -f "$state_b/state.ttl" ] && break; sleep 0.1; done
	if [ ! -f "$state_b/state.ttl" ] && "$probe" "$display" wait "title:Save State" 0 >/dev/null; then
		echo "note: the dialog is still open after the first Return; pressing Return again to accept it"
		"$probe" "$display" keys Return
		for _ in $(seq 50); do [ -f "$state_b/state.ttl" ] && break; sleep 0.1; done
	fi
else
	bad "Ctrl+S opens jalv's Save State dialog"
	"$probe" "$display" screen "$tmp/screen-save.png" 2>/dev/null
fi
check_eq "the state jalv saved: the device" "$(saved_device "$state_b")" lx4_b
stop_jalv "$tmp/gtk.log" "step 1"

echo "=== 2. jalv -l: the saved state"
mark=$(mark_log)
start_jalv "$tmp/load.log" jalv -l "$state_b"
expect_opened "$mark" "lx4_b" 10 "step 2, the state of lx4_b loaded"
stop_jalv "$tmp/load.log" "step 2"

echo "=== 3. jalv's preset command"
preset_dir="$home/.lv2/lx4-first.preset.lv2"
mkdir -p "$preset_dir"
cp "$state_b/manifest.ttl" "$preset_dir/"
sed -e 's/"lx4_b"/"lx4_a"/' -e 's/^\ta pset:Preset ;$/\ta pset:Preset ;\n\trdfs:label "First LX-4" ;/' \
	"$state_b/state.ttl" >"$preset_dir/state.ttl"
check_eq "the preset's device" "$(saved_device "$preset_dir")" lx4_a
preset_uri="file://$preset_dir/state.ttl"
mark=$(mark_log)
start_jalv "$tmp/preset.log" jalv -l "$state_b"
expect_opened "$mark" "lx4_b" 10 "step 3, the state of lx4_b loaded"
echo presets >&4 2>/dev/null
echo "preset $preset_uri" >&4 2>/dev/null
expect_opened "$mark" "lx4_b lx4_a" 10 "step 3, after the preset 'First LX-4'"
stop_jalv "$tmp/preset.log" "step 3"
# its answers reach the log once it has ended
if grep -qF "$preset_uri (First LX-4)" "$tmp/preset.log"; then
	ok "jalv's presets command lists the preset 'First LX-4'"
else
	bad "jalv's presets command lists the preset 'First LX-4'"
fi

echo "=== 4. the saved device away"
if out=$(bash "$virtual_lx4" remove "$pulse_dir" lx4_b 2>&1); then ok "lx4_b unplugged"; else bad "lx4_b unplugged: $out"; fi
mark=$(mark_log)
start_jalv "$tmp/away.log" jalv -l "$state_b"
expect_connected "$mark" 20 "step 4"
expect_opened "$mark" "" 4 "step 4, lx4_b saved but away, lx4_a alone"
stop_jalv "$tmp/away.log" "step 4"

finish

#!/usr/bin/env bash
# state_check.sh BUNDLE
#
# Whether a project saved in a real host keeps the LX-4 the plug-in uses.
# A private PulseAudio server (tests/pulse/pulse-server.sh) with virtual
# LX-4 devices (tests/e2e/virtual-lx4.sh) that all have the same name,
# "Tarnik Tendra LX-4 (virtual)", so only their ids (source names) tell them
# apart; headless Ardour 7 (ardour7-lua, "None (Dummy)" backend, 48 kHz), a
# new process for every step, the plug-in alone on a stereo track. Which
# device the plug-in opened is read from the audio server: the capture
# streams of Ardour's process while it runs, and afterwards the server's log
# of every stream it created during the step (each device once: a stream
# opened again counts twice).
#
# A device chosen among two:
#   1. lx4_a and lx4_b connected, listed in that order. A new session: the
#      plug-in opens neither (nothing chosen yet); saved, its chunk holds an
#      empty selection.
#   2. lx4_b's chunk (the empty one with the id put in, as the plug-in writes
#      it) is written into the saved session, as if it had been chosen there.
#      Loaded: the plug-in opens lx4_b, never lx4_a; saved again, the chunk
#      is the same bytes. Then, in the same Ardour, a preset that selects
#      lx4_a is loaded: the plug-in moves to lx4_a, and the session saved
#      after it holds lx4_a's chunk.
# A lone device taken by itself:
#   3. lx4_lone alone: a new session, the plug-in takes it by itself; saved,
#      the chunk holds lx4_lone.
#   4. lx4_lone unplugged, lx4_other plugged in, lx4_lone plugged in again:
#      lx4_other is listed first. Loaded: the plug-in opens lx4_lone, not
#      lx4_other; saved again, the chunk is unchanged.
#   5. lx4_lone unplugged, lx4_other alone: loaded, the plug-in keeps its
#      choice and opens nothing (it does not take the lone lx4_other);
#      saved again, the chunk still holds lx4_lone.
# Every step: Ardour printed no [ERROR]/[FATAL] line and no warning about the
# plug-in, did not crash and did not hang, and closed the session.
#
# Ardour keeps a VST3 plug-in's state in the session file as
# <vst3><chunk>BASE64</chunk></vst3> inside the plug-in's Processor node; the
# decoded bytes are a .vstpreset: "VST3", version, class id (32 hex digits),
# the offset of a "List" of chunks, the chunks, and the list ("Comp" for the
# component's state, "Cont" for the controller's, when it has one).
#
# Headless, non-interactive, no network; needs the ardour, pulseaudio,
# pulseaudio-utils and python3 packages. Temp files are removed at exit
# (KEEP_TMP=1 keeps them). Exit status 0 only if every check passed.
set -u

DESCRIPTION="Tarnik Tendra LX-4 (virtual)"
PRESET_A="First LX-4"

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"
# Devices that stream continuously, as a real one does (pulse-server.sh's
# add-lx4 posts its audio in 2-second blocks, and the plug-in reopens a
# stream that stays quiet that long, which would blur which streams it opened).
virtual_lx4="$here/../e2e/virtual-lx4.sh"

check_start state_check "$@"
require_tools "$SCANNER" "$LUA_TOOL"
require_python
make_temp
start_pulse
index_bundle
chosen="$tmp/chosen" # session of steps 1 and 2
auto="$tmp/auto"     # session of steps 3 to 5

connect() {
	local out
	if out=$(bash "$virtual_lx4" add "$pulse_dir" "$1" "$DESCRIPTION" 2>&1); then
		ok "$1 connected"
	else
		bad "$1 connected: $out"
		finish
	fi
}
disconnect() {
	local out
	if out=$(bash "$virtual_lx4" remove "$pulse_dir" "$1" 2>&1); then
		ok "$1 unplugged"
	else
		bad "$1 unplugged: $out"
		finish
	fi
}
# the LX-4 devices in the order the server lists them (and the plug-in sees them)
listing() {
	bash "$pulse_script" list "$pulse_dir" | awk -F'\t' '$2 ~ /^lx4_/ && $2 !~ /[.]monitor$/ { printf "%s%s", sep, $2; sep = " " }'
}

# chunk.py: reads and writes the plug-in's chunk in a saved session.
#   show SESSION_FILE             nodes=N, comp=HEX (the component's chunk),
#                                 value=TEXT (the selection it holds)
#   compose EMPTY_HEX DEVICE      the component chunk for DEVICE: the empty
#                                 one with the id at offset 27
#   write SESSION_FILE COMP_HEX   puts COMP_HEX in place of the saved one
#   preset SESSION_FILE COMP_HEX FILE   the saved chunk with COMP_HEX, as a
#                                 .vstpreset file
cat >"$tmp/chunk.py" <<'EOF'
import base64, struct, sys
import xml.etree.ElementTree as ET

UID = sys.argv[1]
VALUE_AT, TAIL = 27, 21  # where the selection starts, what follows it


def die(msg):
    print("error=" + msg)
    sys.exit(1)


def session_chunk(path):
    nodes = [p for p in ET.parse(path).getroot().iter("Processor")
             if p.get("type") == "vst3" and p.get("unique-id") == UID]
    if len(nodes) != 1:
        die("%d vst3 Processor nodes with unique-id %s" % (len(nodes), UID))
    chunk = nodes[0].find("vst3/chunk")
    if chunk is None or not (chunk.text or "").strip():
        die("the plug-in's Processor node has no vst3/chunk")
    return len(nodes), chunk.text.strip()


def parse(blob):
    if blob[:4] != b"VST3" or len(blob) < 48:
        die("the chunk does not start with a VST3 preset header")
    version = struct.unpack_from("<i", blob, 4)[0]
    cid = blob[8:40]
    at = struct.unpack_from("<q", blob, 40)[0]
    if blob[at:at + 4] != b"List":
        die("no chunk list at offset %d" % at)
    entries = []
    for i in range(struct.unpack_from("<i", blob, at + 4)[0]):
        tag = blob[at + 8 + 20 * i:at + 12 + 20 * i]
        offset, size = struct.unpack_from("<qq", blob, at + 12 + 20 * i)
        entries.append([tag, blob[offset:offset + size]])
    if build(version, cid, entries) != blob:
        die("the chunk is not laid out as expected (rebuilding it gives other bytes)")
    return version, cid, entries


def build(version, cid, entries):
    out = bytearray(b"VST3" + struct.pack("<i", version) + cid + bytes(8))
    table = []
    for tag, data in entries:
        table.append((tag, len(out), len(data)))
        out += data
    struct.pack_into("<q", out, 40, len(out))
    out += b"List" + struct.pack("<i", len(table))
    for tag, offset, size in table:
        out += tag + struct.pack("<qq", offset, size)
    return bytes(out)


def with_comp(text, comp):
    version, cid, entries = parse(base64.b64decode(text))
    comps = [e for e in entries if e[0] == b"Comp"]
    if len(comps) != 1:
        die("%d component chunks" % len(comps))
    comps[0][1] = comp
    return build(version, cid, entries)


cmd, args = sys.argv[2], sys.argv[3:]
if cmd == "show":
    n, text = session_chunk(args[0])
    version, cid, entries = parse(base64.b64decode(text))
    comps = [data for tag, data in entries if tag == b"Comp"]
    if len(comps) != 1:
        die("%d component chunks" % len(comps))
    comp = comps[0]
    print("nodes=%d" % n)
    print("class=%s" % cid.decode("ascii", "replace"))
    print("chunks=%s" % " ".join(tag.decode("ascii", "replace") for tag, _ in entries))
    print("comp=%s" % comp.hex())
    print("value=%s" % (comp[VALUE_AT:len(comp) - TAIL].decode("utf-8", "replace") if len(comp) >= VALUE_AT + TAIL else "<short>"))
elif cmd == "compose":
    empty = bytes.fromhex(args[0])
    print((empty[:VALUE_AT] + args[1].encode() + empty[VALUE_AT:]).hex())
elif cmd == "write":
    path = args[0]
    _, text = session_chunk(path)
    new = base64.b64encode(with_comp(text, bytes.fromhex(args[1]))).decode()
    xml = open(path, encoding="utf-8").read()
    if xml.count(text) != 1:
        die("the saved chunk's text is not in the file exactly once")
    open(path, "w", encoding="utf-8").write(xml.replace(text, new))
elif cmd == "preset":
    _, text = session_chunk(args[0])
    open(args[2], "wb").write(with_comp(text, bytes.fromhex(args[1])))
EOF
chunk() { "$PY" "$tmp/chunk.py" "$EXPECT_UID" "$@"; }
field() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | head -n1; }

# The plug-in's chunk in SESSION_DIR/SNAPSHOT.ardour: sets comp and value.
read_chunk() {
	local out
	out=$(chunk show "$1/$2.ardour" 2>&1)
	comp=$(field "$out" comp)
	value=$(field "$out" value)
	if [ -n "$comp" ]; then
		ok "$2.ardour holds the plug-in's chunk (class $(field "$out" class), chunks: $(field "$out" chunks))"
	else
		bad "$2.ardour: no chunk of the plug-in: $(field "$out" error)$(printf '%s' "$out" | grep -v '^error=' | head -n3)"
	fi
}

# The server logs every capture stream it creates ("Created output N ... on
# SOURCE"): the sources of those created since line $1 of its log, in order,
# repeats folded. Unlike a look at the streams open now, this also sees a
# device opened for a moment only.
opened_since() {
	tail -n +"$(($1 + 1))" "$pulse_dir/pulseaudio.log" |
		sed -n 's/.* Created output [0-9]* ".*" on \([^ ]*\) with .*/\1/p' |
		paste -sd' ' -
}

steps=0
# ardour_step LABEL MODE SESSION_DIR SNAPSHOT EXPECTED CONNECTED [PRESET_LABEL PRESET_DEVICE PRESET_SNAPSHOT]
ardour_step() {
	local label=$1
	steps=$((steps + 1))
	local log="$tmp/step$steps.log" mark want
	mark=$(wc -l <"$pulse_dir/pulseaudio.log")
	run_lua "$log" STATE-CHECK "$here/state_check.lua" "$2" "$3" "$4" "$EXPECT_NAME" "${@:5}"
	check_lua_log "$log" STATE-CHECK "$label"
	want=$5
	[ "$want" = none ] && want=""
	[ $# -ge 8 ] && want="${want:+$want }$8"
	check_eq "$label: devices the plug-in opened, as the server logged them" "$(opened_since "$mark")" "$want"
}

echo "=== a device chosen among two"
connect lx4_a
connect lx4_b
check_eq "LX-4 devices in listing order" "$(listing)" "lx4_a lx4_b"

ardour_step "step 1 (new session, two LX-4)" new "$chosen" lx4state none lx4_a,lx4_b
read_chunk "$chosen" lx4state
check_eq "selection saved with nothing chosen" "$value" ""
check_eq "size of the empty component chunk" "$((${#comp} / 2))" 48
empty=$comp
if [ "${#empty}" -ne 96 ]; then
	bad "no empty chunk to build the others from"
	finish
fi
comp_a=$(chunk compose "$empty" lx4_a)
comp_b=$(chunk compose "$empty" lx4_b)

if out=$(chunk write "$chosen/lx4state.ardour" "$comp_b" 2>&1); then
	ok "lx4_b's chunk written into the saved session"
else
	bad "lx4_b's chunk written into the saved session: $out"
	finish
fi
read_chunk "$chosen" lx4state
check_eq "the session file now selects" "$value" lx4_b

# the preset the plug-in loads in step 2, where Ardour looks for VST3 presets
preset_dir="$home/.vst3/presets/$EXPECT_VENDOR/$EXPECT_NAME"
mkdir -p "$preset_dir"
if out=$(chunk preset "$chosen/lx4state.ardour" "$comp_a" "$preset_dir/$PRESET_A.vstpreset" 2>&1); then
	ok "preset '$PRESET_A' (lx4_a) in ~/.vst3/presets"
else
	bad "preset '$PRESET_A' (lx4_a) in ~/.vst3/presets: $out"
fi

ardour_step "step 2 (lx4_b saved, loaded)" load "$chosen" lx4state lx4_b lx4_a,lx4_b \
	"$PRESET_A" lx4_a lx4state-preset
read_chunk "$chosen" lx4state
check_eq "re-saved chunk: selection" "$value" lx4_b
check_eq "re-saved chunk: the same bytes as written" "$comp" "$comp_b"
read_chunk "$chosen" lx4state-preset
check_eq "chunk saved after preset '$PRESET_A': selection" "$value" lx4_a
check_eq "chunk saved after preset '$PRESET_A': lx4_a's bytes" "$comp" "$comp_a"

echo "=== a lone device taken by itself"
disconnect lx4_a
disconnect lx4_b
connect lx4_lone
ardour_step "step 3 (new session, one LX-4)" new "$auto" lx4auto lx4_lone lx4_lone
read_chunk "$auto" lx4auto
check_eq "saved selection (taken by itself)" "$value" lx4_lone
comp_lone=$(chunk compose "$empty" lx4_lone)
check_eq "saved chunk: lx4_lone's bytes" "$comp" "$comp_lone"

disconnect lx4_lone
connect lx4_other
connect lx4_lone
check_eq "LX-4 devices in listing order" "$(listing)" "lx4_other lx4_lone"
ardour_step "step 4 (lx4_lone saved, lx4_other listed first)" load "$auto" lx4auto lx4_lone lx4_other,lx4_lone
read_chunk "$auto" lx4auto
check_eq "re-saved chunk: unchanged" "$comp" "$comp_lone"

disconnect lx4_lone
ardour_step "step 5 (lx4_lone saved but away, lx4_other alone)" load "$auto" lx4auto none lx4_other
read_chunk "$auto" lx4auto
check_eq "re-saved chunk: still lx4_lone's" "$comp" "$comp_lone"

finish

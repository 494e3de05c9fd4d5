#!/usr/bin/env bash
# state_check.sh BUNDLE
#
# Whether a project saved in a real host keeps the LX-4 the plug-in uses, in
# the bundle's format (a .vst3 or an .lv2 folder): the same steps for each,
# on the state as the format saves it ("the saved state" below).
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
#      plug-in opens neither (nothing chosen yet); saved, its saved state
#      holds an empty selection.
#   2. lx4_b's state (the empty one with the id put in, as the plug-in writes
#      it) is written into the saved session, as if it had been chosen there.
#      Loaded: the plug-in opens lx4_b, never lx4_a; saved again, the saved
#      state is the same bytes. Then, in the same Ardour, a preset that
#      selects lx4_a is loaded: the plug-in moves to lx4_a, and the session
#      saved after it holds lx4_a's state.
# A lone device taken by itself:
#   3. lx4_lone alone: a new session, the plug-in takes it by itself; saved,
#      the saved state holds lx4_lone.
#   4. lx4_lone unplugged, lx4_other plugged in, lx4_lone plugged in again:
#      lx4_other is listed first. Loaded: the plug-in opens lx4_lone, not
#      lx4_other; saved again, the saved state is unchanged.
#   5. lx4_lone unplugged, lx4_other alone: loaded, the plug-in keeps its
#      choice and opens nothing (it does not take the lone lx4_other);
#      saved again, the saved state still holds lx4_lone.
# Every step: Ardour printed no [ERROR]/[FATAL] line and no warning about the
# plug-in, did not crash and did not hang, and closed the session.
#
# Ardour keeps a VST3 plug-in's state in the session file as
# <vst3><chunk>BASE64</chunk></vst3> inside the plug-in's Processor node; the
# decoded bytes are a .vstpreset: "VST3", version, class id (32 hex digits),
# the offset of a "List" of chunks, the chunks, and the list ("Comp" for the
# component's state, "Cont" for the controller's, when it has one). Its saved
# state here is the "Comp" chunk.
#
# An LV2 plug-in's state Ardour keeps beside the session file: the Processor
# node (type "lv2", unique-id the plug-in's URI) holds
# <lv2 state-dir="stateN"/>, and plugins/<processor id>/stateN/state.ttl is
# the state as lilv writes it, with the device as one value of the key
# <URI#device>. Its saved state here is that value's Turtle literal, "" for
# an empty selection; a preset is a bundle in ~/.lv2 made from a saved state
# with a label.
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

# saved_state.py FORMAT ID: reads and writes the plug-in's saved state in a
# saved session (ID: the VST3 class id as Ardour shows it, the LV2 URI).
#   show SESSION_FILE             nodes=N, comp=HEX (the saved state),
#                                 value=TEXT (the selection it holds)
#   compose EMPTY_HEX DEVICE      the saved state for DEVICE, from the empty one
#   write SESSION_FILE COMP_HEX   puts COMP_HEX in place of the saved one
#   preset SESSION_FILE COMP_HEX PATH LABEL   the saved state with COMP_HEX as
#                                 a preset: a .vstpreset file, an LV2 bundle
cat >"$tmp/saved_state.py" <<'EOF'
import base64, os, re, struct, sys
import xml.etree.ElementTree as ET

FORMAT, UID = sys.argv[1], sys.argv[2]
VALUE_AT, TAIL = 27, 21  # VST3: where the selection starts, what follows it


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


def lv2_state_file(path):
    nodes = [p for p in ET.parse(path).getroot().iter("Processor")
             if p.get("type") == "lv2" and p.get("unique-id") == UID]
    if len(nodes) != 1:
        die("%d lv2 Processor nodes with unique-id %s" % (len(nodes), UID))
    lv2 = nodes[0].find("lv2")
    folder = lv2.get("state-dir") if lv2 is not None else None
    if not folder:
        die("the plug-in's Processor node names no state folder")
    state = os.path.join(os.path.dirname(path), "plugins", nodes[0].get("id"), folder, "state.ttl")
    if not os.path.isfile(state):
        die("no saved state at " + state)
    return len(nodes), folder, state


# the device key and its literal: a string with its datatype or language, if any
DEVICE = re.compile(r"(<" + re.escape(UID + "#device") + r">\s+)(\"(?:[^\"\\]|\\.)*\"(?:\^\^\S+|@[A-Za-z-]+)?)")


def lv2_literal(state):
    text = open(state, encoding="utf-8").read()
    found = DEVICE.findall(text)
    if len(found) != 1:
        die("%d values of the key <%s#device> in %s" % (len(found), UID, state))
    return text, found[0][1]


def lv2_with_literal(text, literal):
    return DEVICE.sub(lambda m: m.group(1) + literal, text)


def lv2_value(literal):
    if not (literal.startswith('"') and literal.endswith('"')):
        return "<typed literal %s>" % literal
    return re.sub(r"\\(.)", r"\1", literal[1:-1])


def lv2(cmd, args):
    if cmd == "show":
        n, folder, state = lv2_state_file(args[0])
        _, literal = lv2_literal(state)
        print("nodes=%d" % n)
        print("class=%s" % UID)
        print("chunks=%s" % folder)
        print("comp=%s" % literal.encode().hex())
        print("value=%s" % lv2_value(literal))
    elif cmd == "compose":
        if bytes.fromhex(args[0]) != b'""':
            die("the empty saved state is not the empty string")
        print(('"' + args[1].replace("\\", "\\\\").replace('"', '\\"') + '"').encode().hex())
    elif cmd == "write":
        _, _, state = lv2_state_file(args[0])
        text, _ = lv2_literal(state)
        open(state, "w", encoding="utf-8").write(lv2_with_literal(text, bytes.fromhex(args[1]).decode()))
    elif cmd == "preset":
        _, _, state = lv2_state_file(args[0])
        text, _ = lv2_literal(state)
        labelled = text.replace("\ta pset:Preset ;\n", "\ta pset:Preset ;\n\trdfs:label \"%s\" ;\n" % args[3], 1)
        if labelled == text:
            die("the saved state has no 'a pset:Preset ;' line to label")
        os.makedirs(args[2], exist_ok=True)
        open(os.path.join(args[2], "state.ttl"), "w", encoding="utf-8").write(
            lv2_with_literal(labelled, bytes.fromhex(args[1]).decode()))
        manifest = open(os.path.join(os.path.dirname(state), "manifest.ttl"), encoding="utf-8").read()
        open(os.path.join(args[2], "manifest.ttl"), "w", encoding="utf-8").write(manifest)


def vst3(cmd, args):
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


{"vst3": vst3, "lv2": lv2}[FORMAT](sys.argv[3], sys.argv[4:])
EOF
# per format: the plug-in's id in the session, the size of the empty saved
# state, where the preset goes
case $format in
	vst3) plugin_id=$EXPECT_UID empty_size=48
	      preset_path="$home/.vst3/presets/$EXPECT_VENDOR/$EXPECT_NAME/$PRESET_A.vstpreset" ;;
	lv2) plugin_id=$EXPECT_LV2_URI empty_size=2
	     preset_path="$home/.lv2/lx4-first.preset.lv2" ;;
esac
saved_state() { "$PY" "$tmp/saved_state.py" "$format" "$plugin_id" "$@"; }
field() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | head -n1; }

# The plug-in's saved state in SESSION_DIR/SNAPSHOT.ardour: sets comp and value.
read_saved() {
	local out
	out=$(saved_state show "$1/$2.ardour" 2>&1)
	comp=$(field "$out" comp)
	value=$(field "$out" value)
	if [ -n "$comp" ]; then
		ok "$2.ardour holds the plug-in's saved state (class $(field "$out" class), in: $(field "$out" chunks))"
	else
		bad "$2.ardour: no saved state of the plug-in: $(field "$out" error)$(printf '%s' "$out" | grep -v '^error=' | head -n3)"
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
	run_lua "$log" STATE-CHECK "$here/state_check.lua" "$2" "$3" "$4" "$EXPECT_NAME" "$(plugin_type "$format")" "${@:5}"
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
read_saved "$chosen" lx4state
check_eq "selection saved with nothing chosen" "$value" ""
check_eq "size of the empty saved state" "$((${#comp} / 2))" "$empty_size"
empty=$comp
if [ "${#empty}" -ne $((empty_size * 2)) ]; then
	bad "no empty saved state to build the others from"
	finish
fi
comp_a=$(saved_state compose "$empty" lx4_a)
comp_b=$(saved_state compose "$empty" lx4_b)

if out=$(saved_state write "$chosen/lx4state.ardour" "$comp_b" 2>&1); then
	ok "lx4_b's state written into the saved session"
else
	bad "lx4_b's state written into the saved session: $out"
	finish
fi
read_saved "$chosen" lx4state
check_eq "the session file now selects" "$value" lx4_b

# the preset the plug-in loads in step 2, where Ardour looks for presets
mkdir -p "$(dirname "$preset_path")"
if out=$(saved_state preset "$chosen/lx4state.ardour" "$comp_a" "$preset_path" "$PRESET_A" 2>&1); then
	ok "preset '$PRESET_A' (lx4_a) at $preset_path"
else
	bad "preset '$PRESET_A' (lx4_a) at $preset_path: $out"
fi

ardour_step "step 2 (lx4_b saved, loaded)" load "$chosen" lx4state lx4_b lx4_a,lx4_b \
	"$PRESET_A" lx4_a lx4state-preset
read_saved "$chosen" lx4state
check_eq "re-saved state: selection" "$value" lx4_b
check_eq "re-saved state: the same bytes as written" "$comp" "$comp_b"
read_saved "$chosen" lx4state-preset
check_eq "state saved after preset '$PRESET_A': selection" "$value" lx4_a
check_eq "state saved after preset '$PRESET_A': lx4_a's bytes" "$comp" "$comp_a"

echo "=== a lone device taken by itself"
disconnect lx4_a
disconnect lx4_b
connect lx4_lone
ardour_step "step 3 (new session, one LX-4)" new "$auto" lx4auto lx4_lone lx4_lone
read_saved "$auto" lx4auto
check_eq "saved selection (taken by itself)" "$value" lx4_lone
comp_lone=$(saved_state compose "$empty" lx4_lone)
check_eq "saved state: lx4_lone's bytes" "$comp" "$comp_lone"

disconnect lx4_lone
connect lx4_other
connect lx4_lone
check_eq "LX-4 devices in listing order" "$(listing)" "lx4_other lx4_lone"
ardour_step "step 4 (lx4_lone saved, lx4_other listed first)" load "$auto" lx4auto lx4_lone lx4_other,lx4_lone
read_saved "$auto" lx4auto
check_eq "re-saved state: unchanged" "$comp" "$comp_lone"

disconnect lx4_lone
ardour_step "step 5 (lx4_lone saved but away, lx4_other alone)" load "$auto" lx4auto none lx4_other
read_saved "$auto" lx4auto
check_eq "re-saved state: still lx4_lone's" "$comp" "$comp_lone"

finish

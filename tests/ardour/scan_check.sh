#!/usr/bin/env bash
# scan_check.sh BUNDLE
#
# Loads the plug-in bundle with Ardour 7's own VST3 scanner
# (/usr/lib/ardour7/ardour-vst3-scanner, an independent VST3 host
# implementation) and checks what Ardour found:
#   - the scanner ran, did not crash, printed no error/warning, and wrote
#     its cache file (~/.cache/ardour7/vst/<sha1 of module path>.v3i);
#   - exactly one class, category "Audio Module Class", factory vendor;
#   - name, vendor "Quilbex", sub-category "Fx", version "0.1.0",
#     SDK version "VST 3.7.4";
#   - the class identifier (see "UID" below);
#   - one stereo main audio input bus and one stereo main audio output bus
#     (2 in / 2 out), no aux buses, no event (MIDI) buses.
#
# UID: Ardour turns the 16-byte class id (TUID) into text with
# FUID::toString; on Linux (no COM byte-order) that is simply the 16 bytes
# in memory order as 32 upper-case hex digits, no separators. That string is
# the "uid" attribute in the .v3i cache and the "unique-id" of the plug-in in
# Ardour sessions. So bytes 20 46 50 44 ... 75 51 map to "20465044...7551".
# If the UID differs but equals a byte-swapped variant, the script says so
# (points at a byte-order mistake in how the class id is declared).
#
# Runs headless, non-interactive, with a throw-away HOME; needs ardour
# (Debian package) and python3. Exit status 0 only if every check passed.
set -u

EXPECT_CLASS_CATEGORY="Audio Module Class"
EXPECT_SUBCATEGORY="Fx"
EXPECT_VERSION="0.1.0"
EXPECT_SDK="VST 3.7.4"
EXPECT_IN=2
EXPECT_OUT=2

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"
# the class id bytes behind EXPECT_UID, for the messages
EXPECT_UID_BYTES=$(printf '%s' "$EXPECT_UID" | sed 's/../& /g; s/ $//')

check_start scan_check "$@"
require_format vst3
module=$bundle_module
require_tools "$SCANNER"
require_python
make_temp
log="$tmp/scan.log"

# headless: no display; throw-away HOME so the cache is ours only
timeout 60 "${run_env[@]}" "$SCANNER" -v -f "$bundle" >"$log" 2>&1 </dev/null
rc=$?

echo "----- ardour-vst3-scanner output (verbatim) -----"
cat "$log"
echo "----- end of scanner output -----"

if [ $rc -eq 0 ]; then
	ok "scanner exit status 0"
elif [ $rc -eq 124 ]; then
	bad "scanner timed out (60 s)"
else
	bad "scanner exit status $rc"
fi
if grep -q '^Error: signal' "$log"; then
	bad "scanner crashed inside the plug-in: $(grep -m1 '^Error: signal' "$log")"
else
	ok "scanner did not crash"
fi

# Anything Ardour reports as a problem. Scanner messages that mean a failed
# interface call are printed without a prefix, so list them explicitly.
problems=$(grep -E '^\[(ERROR|WARNING|FATAL)\]|Failed to|Cannot |No valid processor|not a valid bundle|No plugins in VST3 module|error getting busInfo|Invalid VST3 plugin|Could not' "$log" || true)
if [ -z "$problems" ]; then
	ok "no error/warning lines from the scanner"
else
	bad "scanner reported problems:"
	printf '%s\n' "$problems" | sed 's/^/      /'
fi

if grep -qF "[Info]: Found Plugin: $EXPECT_NAME" "$log"; then
	ok "scanner found plug-in '$EXPECT_NAME'"
else
	bad "no 'Found Plugin: $EXPECT_NAME' line"
fi

# class list (verbose output)
class_count=$(sed -n 's/^\[Info\]: Class count: \([0-9-]*\)$/\1/p' "$log" | head -n1)
check_eq "factory class count" "${class_count:-<none>}" "1"
class0=$(grep -F "[Info]: Class: 0 " "$log" | head -n1)
check_eq "class 0 (name, category)" "${class0#\[Info\]: Class: 0 }" "'$EXPECT_NAME' '$EXPECT_CLASS_CATEGORY'"
if grep -q "Skipping non-effect class" "$log"; then
	bad "factory exposes non-effect class(es): $(grep 'Skipping non-effect class' "$log" | tr '\n' ' ')"
else
	ok "no extra (non-effect) classes"
fi
fvendor=$(sed -n "s/^\[Info\]: FactoryInfo: '\([^']*\)'.*/\1/p" "$log" | head -n1)
check_eq "factory vendor" "${fvendor:-<none>}" "$EXPECT_VENDOR"

# bus layout as queried by Ardour (getBusCount / getBusInfo)
busline() { grep -F "VST3: media: $1 dir: $2 type: $3 n_busses:" "$log" | head -n1 | sed 's/.*n_busses: //'; }
check_eq "audio input bus count"  "$(busline kAudio kInput kMain)"  "1"
check_eq "audio output bus count" "$(busline kAudio kOutput kMain)" "1"
check_eq "event input bus count"  "$(busline kEvent kInput kMain)"  "0"
check_eq "event output bus count" "$(busline kEvent kOutput kMain)" "0"

# the cache file Ardour itself would read: name = sha1(module path) + .v3i
cache_dir="$home/.cache/ardour7/vst"
sha=$(printf '%s' "$module" | sha1sum | cut -d' ' -f1)
cache="$cache_dir/$sha.v3i"
if [ -f "$cache" ]; then
	ok "cache file written: .cache/ardour7/vst/$sha.v3i"
else
	bad "cache file .cache/ardour7/vst/$sha.v3i not written (found: $(ls "$cache_dir" 2>/dev/null | tr '\n' ' '))"
	finish
fi
echo "----- cache file (verbatim) -----"
cat "$cache"; echo
echo "----- end of cache file -----"

# Read the cache with a real XML parser; print key=value lines.
fields=$("$PY" - "$cache" <<'EOF'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print("root=%s" % root.tag)
print("root.module=%s" % root.get("module", "<none>"))
print("root.bundle=%s" % root.get("bundle", "<none>"))
infos = root.findall("VST3Info")
print("count=%d" % len(infos))
if infos:
    for k, v in infos[0].attrib.items():
        print("%s=%s" % (k, v))
EOF
)
if [ $? -ne 0 ]; then
	bad "cache file is not valid XML"
	finish
fi
get() { printf '%s\n' "$fields" | sed -n "s/^$1=//p" | head -n1; }

check_eq "cache root element" "$(get root)" "VST3Cache"
check_eq "cache module path" "$(get root.module)" "$module"
check_eq "cache bundle path" "$(get root.bundle)" "$bundle"
check_eq "number of classes in cache" "$(get count)" "1"
check_eq "name" "$(get name)" "$EXPECT_NAME"
check_eq "vendor" "$(get vendor)" "$EXPECT_VENDOR"
check_eq "category (sub-categories)" "$(get category)" "$EXPECT_SUBCATEGORY"
check_eq "version" "$(get version)" "$EXPECT_VERSION"
check_eq "sdk-version" "$(get sdk-version)" "$EXPECT_SDK"

uid=$(get uid)
if [ "$uid" = "$EXPECT_UID" ]; then
	ok "uid = '$uid' (bytes $EXPECT_UID_BYTES)"
else
	bad "uid = '$uid' (expected '$EXPECT_UID' = bytes $EXPECT_UID_BYTES in order)"
	# diagnose common byte-order mistakes
	variants=$("$PY" - "$EXPECT_UID" <<'EOF'
import sys
b = bytes.fromhex(sys.argv[1])
def h(x): return x.hex().upper()
w = b"".join(b[i:i+4][::-1] for i in range(0, 16, 4))
g = b[0:4][::-1] + b[4:6][::-1] + b[6:8][::-1] + b[8:]
print("each 32-bit word byte-swapped " + h(w))
print("Windows GUID (COM) order " + h(g))
print("fully reversed " + h(b[::-1]))
EOF
)
	while read -r line; do
		v=${line##* }
		if [ "$uid" = "$v" ]; then
			echo "      hint: Ardour's uid equals the expected bytes in ${line% *}:"
			echo "      the class id bytes are laid out in the wrong order in the plug-in"
		fi
	done <<<"$variants"
fi

check_eq "n_inputs (main audio in channels)" "$(get n_inputs)" "$EXPECT_IN"
check_eq "n_outputs (main audio out channels)" "$(get n_outputs)" "$EXPECT_OUT"
check_eq "n_aux_inputs" "$(get n_aux_inputs)" "0"
check_eq "n_aux_outputs" "$(get n_aux_outputs)" "0"
check_eq "n_midi_inputs" "$(get n_midi_inputs)" "0"
check_eq "n_midi_outputs" "$(get n_midi_outputs)" "0"

finish

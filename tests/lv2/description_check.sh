#!/usr/bin/env bash
# description_check.sh BUNDLE.lv2
#
# Whether LV2's own tools accept the bundle's description:
#   - sord_validate (Debian's sordi) reads the bundle's Turtle files together
#     with the LV2 schemas Debian's lv2-dev installs in /usr/lib/lv2 and
#     reports no error and no warning;
#   - lv2info (Debian's lilv-utils), with LV2_PATH holding only a copy of
#     the bundle, lists the plug-in with its name, maker, latency port, the
#     four audio ports by symbol and direction, and its X11 editor in the
#     bundle's binary.
# Prints one PASS:/FAIL: line per check and ends with
# "description_check: N passed, M failed". Exit status 0 only if every check
# passed; 77 when a tool is missing (scripts/install-packages.sh test
# installs them).
set -u

URI=urn:quilbex:lx4-input
UI_URI="$URI#ui"
NAME="Tarnik Tendra LX-4 Input"
MAKER=Quilbex

pass=0
fail=0
ok() { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
finish() {
	echo "description_check: $pass passed, $fail failed"
	[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
	exit $?
}

if [ $# -ne 1 ]; then
	echo "usage: $0 BUNDLE.lv2" >&2
	exit 2
fi
for tool in sord_validate lv2info; do
	if ! command -v "$tool" >/dev/null; then
		echo "$tool is missing (apt-get install sordi lilv-utils)"
		exit 77
	fi
done
if [ ! -f "$1/manifest.ttl" ]; then
	bad "the bundle has a manifest.ttl: '$1'"
	finish
fi
bundle=$(cd "$1" && pwd -P)

# The schemas: every Turtle file lv2-dev puts in /usr/lib/lv2 (the
# specifications and the vocabularies they use, such as DOAP and FOAF).
mapfile -t schemas < <(dpkg -L lv2-dev 2>/dev/null | grep -E '^/usr/lib/lv2/.*\.ttl$')
if [ "${#schemas[@]}" -lt 20 ]; then
	bad "lv2-dev's schemas found in /usr/lib/lv2 (${#schemas[@]} files)"
	finish
fi
mapfile -t ours < <(find "$bundle" -maxdepth 1 -name '*.ttl' | sort)
ours_uris=()
for file in "${ours[@]}"; do ours_uris+=("file://$file"); done
validation=$(sord_validate "${schemas[@]}" "${ours_uris[@]}" 2>&1)
status=$?
summary=$(printf '%s\n' "$validation" | tail -n 1)
if [ $status -eq 0 ] && printf '%s\n' "$summary" | grep -qE '^Found 0 errors' &&
	! printf '%s\n' "$validation" | grep -qE '^(error|warning):'; then
	ok "sord_validate over ${#ours[@]} files of the bundle and ${#schemas[@]} schemas: $summary"
else
	bad "sord_validate (exit $status) reports:"
	printf '%s\n' "$validation" | sed 's/^/      /'
fi

# A folder of its own, so lv2info sees this bundle and no other.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -a "$bundle" "$tmp/"
info=$(LV2_PATH="$tmp" lv2info "$URI" 2>&1)
status=$?
if [ $status -ne 0 ]; then
	bad "lv2info $URI (exit $status):"
	printf '%s\n' "$info" | sed 's/^/      /'
	finish
fi
ok "lv2info lists $URI"
if printf '%s\n' "$info" | grep -qE '^(error|warning)|lilv_.*error'; then
	bad "lv2info printed errors:"
	printf '%s\n' "$info" | grep -E 'error|warning' | sed 's/^/      /'
else
	ok "lv2info printed no error"
fi
# The value of "Label: value" in lv2info's plug-in section.
field() { printf '%s\n' "$info" | sed -n "s/^\t$1: *//p" | head -n 1; }
check_eq() {
	if [ "$2" = "$3" ]; then ok "$1 = '$2'"; else bad "$1 = '$2' (expected '$3')"; fi
}
check_eq "name" "$(field Name)" "$NAME"
check_eq "maker" "$(field Author)" "$MAKER"
check_eq "latency" "$(field 'Has latency')" "yes, reported by port 4"

# Port N's symbol and types, from its block of lv2info's output.
port_block() { printf '%s\n' "$info" | awk -v want="	Port $1:" '$0 == want { on = 1; next } /^\tPort [0-9]+:/ { on = 0 } on'; }
check_port() { # index symbol direction type
	local block symbol
	block=$(port_block "$1")
	symbol=$(printf '%s\n' "$block" | sed -n 's/^\t\tSymbol: *//p')
	if [ "$symbol" = "$2" ] && printf '%s\n' "$block" | grep -q "lv2core#$3\$" &&
		printf '%s\n' "$block" | grep -q "lv2core#$4\$"; then
		ok "port $1: $2, $3, $4"
	else
		bad "port $1: expected $2, $3, $4; lv2info shows:"
		printf '%s\n' "$block" | sed 's/^/      /'
	fi
}
check_port 0 audio_in_1 InputPort AudioPort
check_port 1 audio_in_2 InputPort AudioPort
check_port 2 audio_out_1 OutputPort AudioPort
check_port 3 audio_out_2 OutputPort AudioPort
check_port 4 latency OutputPort ControlPort
if [ -z "$(port_block 5)" ]; then ok "no port beyond the latency port"; else bad "a port 5 is listed"; fi
if printf '%s\n' "$(port_block 4)" | grep -q 'lv2core#reportsLatency$'; then
	ok "port 4 reports the latency"
else
	bad "port 4 has no lv2:reportsLatency property"
fi

ui_section=$(printf '%s\n' "$info" | awk '/^\tUIs:/ { on = 1; next } /^\t[A-Z]/ { on = 0 } on')
if printf '%s\n' "$ui_section" | grep -qxF "		$UI_URI" &&
	printf '%s\n' "$ui_section" | grep -q 'Class: *http://lv2plug.in/ns/extensions/ui#X11UI$' &&
	printf '%s\n' "$ui_section" | grep -q 'Binary: *file://.*/lx4-input\.so$'; then
	ok "the editor $UI_URI: an X11 UI in the bundle's binary"
else
	bad "the editor: lv2info shows:"
	printf '%s\n' "$ui_section" | sed 's/^/      /'
fi
finish

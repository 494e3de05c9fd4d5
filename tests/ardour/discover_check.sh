#!/usr/bin/env bash
# discover_check.sh BUNDLE
#
# Whether Ardour 7 finds an installed bundle by itself, in its own VST3
# search path (~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3), as a user's
# Ardour does after the package is installed; BUNDLE is where it should find
# it. With a throw-away, empty HOME (so no copy in ~/.vst3 can be what is
# found):
#   1. a new session in ardour7-lua: Ardour's plug-in manager walks its
#      search path and logs every VST3 bundle it finds (its scan log); BUNDLE
#      must be among them, and no other bundle of the same name;
#   2. Ardour's scanner indexes the bundle at the path Ardour logged, as
#      Ardour's "scan for new plug-ins" does;
#   3. a new session: Ardour lists the plug-in once, from BUNDLE's module,
#      and instantiates it on a stereo track.
# Ardour must not print errors or warnings about the plug-in, crash or hang.
# Needs the ardour package and python3. Exit status 0 only if every check
# passed.
set -u

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"

check_start discover_check "$@"
require_format vst3
require_tools "$SCANNER" "$LUA_TOOL"
require_python
make_temp

# 1. What Ardour finds by itself.
log="$tmp/discover.log"
run_lua "$log" DISCOVER-CHECK "$here/discover_check.lua" "$tmp/discover" "$EXPECT_NAME" discover
check_lua_log "$log" DISCOVER-CHECK "discovery"
scan_log="$home/.config/ardour7/plugin_metadata/scan_log"
if [ ! -f "$scan_log" ]; then
	bad "Ardour wrote no scan log ($scan_log)"
	finish
fi
found=$("$PY" - "$scan_log" <<'EOF'
import sys, xml.etree.ElementTree as ET
for entry in ET.parse(sys.argv[1]).getroot().iter("PluginScanLogEntry"):
    if entry.get("type") == "VST3":
        print(entry.get("path"))
EOF
) || { bad "Ardour's scan log is not valid XML"; finish; }
echo "VST3 bundles Ardour found:"
printf '%s\n' "$found" | sed 's/^/      /'
if grep -qxF "$bundle" <<<"$found"; then
	ok "Ardour found the bundle in its own search path: $bundle"
else
	bad "Ardour did not find $bundle in its search path"
	finish
fi
others=$(grep -F "/$bundle_base" <<<"$found" | grep -vxF "$bundle" || true)
if [ -z "$others" ]; then
	ok "no other bundle named $bundle_base where Ardour looks"
else
	bad "other bundles named $bundle_base where Ardour looks: $(tr '\n' ' ' <<<"$others")"
fi

# 2. Ardour's scanner on the bundle Ardour found.
scanlog="$tmp/scan.log"
timeout -k 5 60 "${run_env[@]}" "$SCANNER" -f -v "$bundle" >"$scanlog" 2>&1 </dev/null
rc=$?
cache="$home/.cache/ardour7/vst/$(printf '%s' "$bundle_module" | sha1sum | cut -d' ' -f1).v3i"
if [ $rc -eq 0 ] && [ -f "$cache" ] && grep -qF "Found Plugin: $EXPECT_NAME" "$scanlog"; then
	ok "Ardour's scanner indexed the bundle Ardour found"
else
	bad "Ardour's scanner did not index $bundle (exit $rc); its output:"
	sed 's/^/      /' "$scanlog"
	finish
fi

# 3. Listed from there, and loaded.
log="$tmp/list.log"
run_lua "$log" DISCOVER-CHECK "$here/discover_check.lua" "$tmp/list" "$EXPECT_NAME" list "$bundle_module"
check_lua_log "$log" DISCOVER-CHECK "listing"

finish

#!/usr/bin/env bash
# package_check.sh [BUILD_DIR]
#
# The Debian package as a user meets it: built by scripts/package.sh from
# BUILD_DIR (a Release build; default build), checked by lintian (no
# errors), installed with apt-get, found by Ardour in /usr/lib/vst3 without
# being pointed at it (tests/ardour/discover_check.sh), the LV2 found by
# lilv (what LV2 hosts discover plug-ins with: lv2info) in /usr/lib/lv2 on its
# default search path, with a throw-away HOME, lx4-host from
# /usr/bin answering on the installed bundle, the installed CLAP file
# in /usr/lib/clap and the installed LV2 bundle, and removed again with
# nothing left behind. Needs root or sudo, apt and Ardour. Whatever happens,
# the package is purged again before the script ends; a machine that has the
# package installed already is left alone and the check fails.
set -u

here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/../.." && pwd -P)
build_dir=${1:-$repo/build}

package=tarnik-tendra-lx4-input
bundle="/usr/lib/vst3/Tarnik Tendra LX-4 Input.vst3"
module="$bundle/Contents/x86_64-linux/Tarnik Tendra LX-4 Input.so"
clap="/usr/lib/clap/Tarnik Tendra LX-4 Input.clap"
host=/usr/bin/lx4-host
lv2_uri=urn:quilbex:lx4-input
lv2_bundle="/usr/lib/lv2/Tarnik Tendra LX-4 Input.lv2"
lv2_binary="$lv2_bundle/lx4-input.so"

pass=0
fail=0
ok()  { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
finish() {
	echo "package_check: $pass passed, $fail failed"
	[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
	exit $?
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
apt_get() {
	$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}
installed() {
	dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'
}

if installed; then
	bad "$package is installed on this machine already: the check installs and removes it, so remove it first (apt-get remove $package)"
	finish
fi

tmp=$(mktemp -d)
we_installed=0
cleanup() {
	if [ "$we_installed" = 1 ] && installed; then
		apt_get remove --purge "$package" >/dev/null 2>&1 || true
	fi
	rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# apt's download user reads the package from here.
chmod 0755 "$tmp"

# Built.
started=$SECONDS
if deb=$(LX4_PACKAGE_OUT="$tmp" bash "$repo/scripts/package.sh" "$build_dir" 2>"$tmp/package.log" | tail -n 1) &&
	[ -f "$deb" ]; then
	ok "package built in $((SECONDS - started)) s: $(basename "$deb"), $(stat -c %s "$deb") bytes"
else
	bad "scripts/package.sh failed; its output:"
	sed 's/^/      /' "$tmp/package.log"
	finish
fi
chmod 0644 "$deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Recommends\|Installed-Size\): /      \1: /p'
expected_paths=("$module" "$clap" "$lv2_binary" "$lv2_bundle/manifest.ttl" "$lv2_bundle/lx4-input.ttl"
	"$host" /usr/share/man/man1/lx4-host.1.gz
	"/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz")
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
for path in "${expected_paths[@]}"; do
	if grep -qxF "$path" <<<"$contents"; then ok "package holds $path"; else bad "package lacks $path"; fi
done
recommends=$(dpkg-deb --field "$deb" Recommends)
check_field() { # label actual expected
	if [ "$2" = "$3" ]; then ok "$1: $2"; else bad "$1: '$2' (expected '$3')"; fi
}
check_field "recommends the audio service" "$recommends" "pulseaudio | pipewire-pulse"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libcairo2 libx11-6 libpulse0; do
	if grep -qE "(^|, )$library( |,|$)" <<<"$depends"; then ok "depends on $library"; else bad "no dependency on $library: $depends"; fi
done

# lintian: no errors (warnings are reported).
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1
sed 's/^/      /' "$tmp/lintian.log"
errors=$(grep -c '^E: ' "$tmp/lintian.log")
warnings=$(grep -c '^W: ' "$tmp/lintian.log")
if [ "$errors" -eq 0 ] && ! grep -qE '^(internal error|.*: (fatal|error):)' "$tmp/lintian.log"; then
	ok "lintian: 0 errors, $warnings warnings"
else
	bad "lintian: $errors errors, $warnings warnings"
fi

# Installed.
started=$SECONDS
we_installed=1
if apt_get install "$deb" >"$tmp/install.log" 2>&1 && installed; then
	ok "apt-get install $(basename "$deb") in $((SECONDS - started)) s"
else
	bad "apt-get install failed; its output:"
	sed 's/^/      /' "$tmp/install.log"
	finish
fi
dpkg-query -L "$package" >"$tmp/files"
for path in "$module" "$clap" "$lv2_binary" "$host"; do
	if [ -f "$path" ]; then ok "installed: $path"; else bad "not installed: $path"; fi
done

# Found where LV2 hosts look: lilv's default path (no LV2_PATH) with a home
# of its own, so only the system folders can hold it.
if command -v lv2info >/dev/null; then
	mkdir -p "$tmp/home"
	lv2_info=$(env -u LV2_PATH HOME="$tmp/home" lv2info "$lv2_uri" 2>&1)
	lv2_where=$(sed -n 's|^[[:space:]]*Bundle:[[:space:]]*||p' <<<"$lv2_info" | head -n 1)
	lv2_expected="file://$(sed 's/ /%20/g' <<<"$lv2_bundle")/"
	if [ "$lv2_where" = "$lv2_expected" ] && grep -qE '^[[:space:]]*Name:[[:space:]]+Tarnik Tendra LX-4 Input$' <<<"$lv2_info"; then
		ok "lilv finds the LV2 in /usr/lib/lv2 by itself: $lv2_where"
	else
		bad "lilv's lv2info on $lv2_uri (bundle '$lv2_where', expected '$lv2_expected'); it said:"
		sed 's/^/      /' <<<"$lv2_info"
	fi
else
	bad "lv2info is missing (apt-get install lilv-utils)"
fi

# Found by Ardour in the system folder.
started=$SECONDS
bash "$repo/tests/ardour/discover_check.sh" "$bundle" >"$tmp/discover.log" 2>&1
status=$?
sed 's/^/      /' "$tmp/discover.log"
if [ $status -eq 0 ]; then
	ok "Ardour found the plug-in in /usr/lib/vst3 by itself and loaded it ($((SECONDS - started)) s)"
else
	bad "Ardour did not find or load the installed plug-in (discover_check.sh above)"
fi

# The installed tool on the installed bundle.
if info=$("$host" info "$bundle" 2>&1) && grep -qxF "class[0].name: Tarnik Tendra LX-4 Input" <<<"$info" &&
	grep -qxF "module.binary: $module" <<<"$info"; then
	ok "$host info answers on the installed bundle: $(grep -m1 '^class\[0\].name: ' <<<"$info")"
else
	bad "$host info on the installed bundle; it said:"
	sed 's/^/      /' <<<"$info"
fi

if info=$("$host" info "$clap" 2>&1) && grep -qxF "plugin[0].id: com.quilbex.lx4-input" <<<"$info" &&
	grep -qxF "module.path: $clap" <<<"$info"; then
	ok "$host info answers on the installed CLAP file: $(grep -m1 '^plugin\[0\].name: ' <<<"$info")"
else
	bad "$host info on the installed CLAP file; it said:"
	sed 's/^/      /' <<<"$info"
fi

if info=$("$host" info "$lv2_bundle" 2>&1) && grep -qxF "plugin.uri: $lv2_uri" <<<"$info" &&
	grep -qxF "module.binary: $lv2_binary" <<<"$info"; then
	ok "$host info answers on the installed LV2 bundle: $(grep -m1 '^plugin\.name: ' <<<"$info")"
else
	bad "$host info on the installed LV2 bundle; it said:"
	sed 's/^/      /' <<<"$info"
fi

# Removed, and nothing left.
if apt_get remove --purge "$package" >"$tmp/remove.log" 2>&1 && ! installed; then
	we_installed=0
	ok "apt-get remove --purge $package"
else
	bad "apt-get remove --purge failed; its output:"
	sed 's/^/      /' "$tmp/remove.log"
	finish
fi
left=""
while IFS= read -r path; do
	case $path in
		/usr/lib/vst3/* | /usr/lib/clap/* | /usr/lib/lv2/* | /usr/bin/* | /usr/share/doc/$package* | /usr/share/man/man1/lx4-host.1.gz)
			[ -e "$path" ] && left+="$path"$'\n' ;;
	esac
done <"$tmp/files"
[ -e "$bundle" ] && left+="$bundle"$'\n'
[ -e "$clap" ] && left+="$clap"$'\n'
[ -e "$lv2_bundle" ] && left+="$lv2_bundle"$'\n'
if [ -z "$left" ]; then
	ok "nothing of the package left under /usr/lib/vst3, /usr/lib/clap, /usr/lib/lv2, /usr/bin and /usr/share"
else
	bad "left behind after removal: $(tr '\n' ' ' <<<"$left")"
fi

finish

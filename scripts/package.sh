#!/usr/bin/env bash
# Builds the Debian package tarnik-tendra-lx4-input_<version>_amd64.deb:
# the VST3 bundle in /usr/lib/vst3, the CLAP file in /usr/lib/clap and the LV2
# bundle in /usr/lib/lv2 (where Linux hosts look for each format), lx4-host
# in /usr/bin with its manual page, the copyright file and the
# changelog. Dependencies come from the binaries (dpkg-shlibdeps); the audio
# service is recommended. Prints the package's path on its last line.
#
#   scripts/package.sh [BUILD_DIR]
#
# Without BUILD_DIR it configures and builds build-package itself (the
# release-no-tests preset: Release, no tests). With one, that folder must hold a Release build without sanitizers
# (scripts/test.sh passes build); only the bundles and lx4-host are brought up
# to date in it. The package is written to the folder above the build folder
# unless LX4_PACKAGE_OUT names another.
set -euo pipefail
cd "$(dirname "$0")/.."

package=tarnik-tendra-lx4-input
bundle_name="Tarnik Tendra LX-4 Input.vst3"
lv2_bundle_name="Tarnik Tendra LX-4 Input.lv2"
clap_name="Tarnik Tendra LX-4 Input.clap"

fail() {
  echo "package: error: $*" >&2
  exit 1
}

bash scripts/install-packages.sh package >&2

if [ $# -gt 1 ]; then
  echo "usage: $0 [BUILD_DIR]" >&2
  exit 2
fi
# One version: the project's, which the changelog's newest entry must name.
version=$(sed -nE 's/^project\([^)]*VERSION ([0-9][0-9.]*).*/\1/p' CMakeLists.txt | head -n 1)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/debian/changelog's newest entry is $changelog_version, the project is $version: add an entry"

# Dates in the package (files, manual page) are the changelog's.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

if [ $# -eq 1 ]; then
  build_dir=$1
  cache="$build_dir/CMakeCache.txt"
  [ -f "$cache" ] || fail "$build_dir is not a configured build folder"
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || fail "$build_dir is not a Release build"
  grep -qx 'LX4_SANITIZE:STRING=' "$cache" || fail "$build_dir is built with sanitizers"
else
  build_dir=build-package
  cmake --preset release-no-tests -B "$build_dir" >&2
fi
cmake --build "$build_dir" -j"$(nproc)" --target lx4_vst3 lx4_clap lx4_lv2 lx4-host >&2
build_dir=$(cd "$build_dir" && pwd -P)
out_dir=${LX4_PACKAGE_OUT:-$(dirname "$build_dir")}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Staged where dpkg's tools look for a package's files.
root="$work/debian/$package"
doc="$root/usr/share/doc/$package"
mkdir -p "$work/debian" "$root/usr/lib/vst3" "$root/usr/lib/clap" "$root/usr/lib/lv2" "$root/usr/bin" "$root/usr/share/man/man1" "$doc"
cp packaging/debian/control packaging/debian/changelog "$work/debian/"

# The binaries, stripped of what only a debugger needs.
strip_binary() {
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$1"
}
cp -r "$build_dir/$bundle_name" "$root/usr/lib/vst3/"
cp -r "$build_dir/$lv2_bundle_name" "$root/usr/lib/lv2/"
while IFS= read -r -d '' module; do
  strip_binary "$module"
  chmod 0644 "$module"
done < <(find "$root/usr/lib/vst3" "$root/usr/lib/lv2" -name '*.so' -type f -print0)
install -m 0644 "$build_dir/$clap_name" "$root/usr/lib/clap/$clap_name"
strip_binary "$root/usr/lib/clap/$clap_name"
install -m 0755 "$build_dir/lx4-host" "$root/usr/bin/lx4-host"
strip_binary "$root/usr/bin/lx4-host"

# The manual page from lx4-host's own help. help2man would run the usage
# lines of the commands together into one paragraph: each keeps its line.
help2man --no-info --no-discard-stderr --version-string="$version" --section=1 \
  --include=packaging/lx4-host.h2m "$root/usr/bin/lx4-host" |
  sed '/^\.SS "Usage of each command/,/^\.PP/ s/^lx4\\-host .*/&\n.br/' >"$work/lx4-host.1"
gzip -9n -c "$work/lx4-host.1" >"$root/usr/share/man/man1/lx4-host.1.gz"

install -m 0644 packaging/debian/copyright "$doc/copyright"
gzip -9n -c packaging/debian/changelog >"$doc/changelog.gz"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f ! -path "$root/usr/bin/*" -exec chmod 0644 {} +

# The control file: dependencies from the libraries the binaries link,
# installed size and version from the staged tree and the changelog.
(
  cd "$work"
  modules=()
  staged="debian/$package"
  while IFS= read -r -d '' file; do modules+=(-e"$file"); done < <(find "$staged/usr/bin" "$staged/usr/lib/vst3" "$staged/usr/lib/clap" "$staged/usr/lib/lv2" -type f \( -perm -u+x -o -name '*.so' -o -name '*.clap' \) -print0)
  mkdir -p "$staged/DEBIAN"
  dpkg-shlibdeps -Tdebian/substvars "${modules[@]}"
  dpkg-gencontrol -p"$package" -P"$staged" -Tdebian/substvars -fdebian/files
)
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$out_dir/${package}_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"

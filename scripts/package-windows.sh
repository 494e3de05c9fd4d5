#!/usr/bin/env bash
# Builds the Windows installer and the zip for copying by hand, from the
# Windows build (MinGW-w64), on Debian:
#   Tarnik-Tendra-LX-4-Input-<version>-x64.msi  a per-machine Windows Installer
#       package (wixl, packaging/windows/installer.wxs): the bundle into
#       C:\Program Files\Common Files\VST3, the CLAP file into
#       C:\Program Files\Common Files\CLAP, lx4-host.exe into
#       C:\Program Files\Quilbex\Tarnik Tendra LX-4 Input; listed among the
#       installed programs; a newer version replaces an older one
#   Tarnik-Tendra-LX-4-Input-<version>-x64.zip  the bundle, the CLAP file,
#       lx4-host.exe and a short text on where they go, in one folder
# Prints the zip's path, then the installer's path on the last line.
#
#   scripts/package-windows.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-windows. When it holds no configured build,
# scripts/build-windows.sh builds it (with its tests) first; otherwise only
# the bundle, the CLAP file and lx4-host.exe are brought up to date in it. The version is the
# project's, as CMake configured the build (project() in CMakeLists.txt). The
# binaries are stripped of what only a debugger needs. Both files are written
# to BUILD_DIR unless LX4_PACKAGE_OUT names another folder.
#
# For tests only: LX4_INSTALLER_VERSION=X.Y.Z writes an installer (no zip)
# with that version in place of the project's, holding the same binaries,
# e.g. to install a newer version over an older one
# (tests/windows/installer_wine_check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "package-windows: error: $*" >&2
  exit 1
}

[ $# -le 1 ] || { echo "usage: $0 [BUILD_DIR]" >&2; exit 2; }
build_dir=${1:-build-windows}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  [ "$build_dir" = build-windows ] ||
    fail "$build_dir is not a configured build folder (scripts/build-windows.sh configures build-windows)"
  bash scripts/build-windows.sh >&2
fi
bash scripts/install-packages.sh windows >&2
cache="$build_dir/CMakeCache.txt"
grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-w64' "$cache" || fail "$build_dir is not a Windows build (MinGW-w64)"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || fail "$build_dir is not a Release build"
cmake --build "$build_dir" -j"$(nproc)" --target lx4_vst3 lx4_clap lx4-host >&2
build_dir=$(cd "$build_dir" && pwd -P)
out_dir=${LX4_PACKAGE_OUT:-$build_dir}
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd -P)

# What the build was configured with: its version and its bundle.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }
version=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "$cache names no project version"
bundle=$(cache_value LX4_BUNDLE_DIR)
[ -n "$bundle" ] && [ -d "$bundle" ] || fail "no bundle in $build_dir (LX4_BUNDLE_DIR: '$bundle')"
bundle_name=$(basename "$bundle")
clap=$(cache_value LX4_CLAP_FILE)
[ -n "$clap" ] && [ -f "$clap" ] || fail "no CLAP file in $build_dir (LX4_CLAP_FILE: '$clap')"
clap_name=$(basename "$clap")
host="$build_dir/lx4-host.exe"
[ -f "$host" ] || fail "no lx4-host.exe in $build_dir"

make_zip=1
if [ -n "${LX4_INSTALLER_VERSION:-}" ]; then
  version=$LX4_INSTALLER_VERSION
  make_zip=0
fi
# Windows Installer's product version: three numbers, at most 255.255.65535.
if ! [[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -gt 255 ] ||
  [ "${BASH_REMATCH[2]}" -gt 255 ] || [ "${BASH_REMATCH[3]}" -gt 65535 ]; then
  fail "version '$version' is not MAJOR.MINOR.PATCH within 255.255.65535, which Windows Installer needs"
fi

# Dates in the binaries' headers and the zip are those of the changelog's
# newest entry, as in the Debian package: the same build gives the same files.
changelog_date=$(sed -n 's/^ -- .*>  //p' packaging/debian/changelog | head -n 1)
SOURCE_DATE_EPOCH=$(date -d "$changelog_date" +%s 2>/dev/null) || fail "no date in packaging/debian/changelog's newest entry"
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
mkdir -p "$stage"
cp -r "$bundle" "$stage/"
cp "$host" "$stage/lx4-host.exe"
cp "$clap" "$stage/$clap_name"
# strip writes the PE header's time stamp: SOURCE_DATE_EPOCH's.
strip_binary() {
  x86_64-w64-mingw32-strip --strip-unneeded "$1"
}
strip_binary "$stage/lx4-host.exe"
strip_binary "$stage/$clap_name"
while IFS= read -r -d '' module; do
  strip_binary "$module"
done < <(find "$stage/$bundle_name/Contents/x86_64-win" -type f -name '*.vst3' -print0)
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +

base="Tarnik-Tendra-LX-4-Input-$version-x64"

# --- The installer.
# The bundle's files, whatever they are, as components of their own under
# BUNDLEDIR; wixl-heat derives their ids from their paths, and they are
# 64-bit components like the rest.
(cd "$stage" && find "$bundle_name" -type f | LC_ALL=C sort |
  wixl-heat -p "$bundle_name/" --directory-ref BUNDLEDIR --var var.BundleSource --component-group BundleFiles) |
  sed 's/Guid="\*">/Guid="*" Win64="yes">/' >"$work/bundle.wxs"
grep -q '<File ' "$work/bundle.wxs" || fail "wixl-heat listed no file of $bundle_name"
msi_tmp="$work/$base.msi"
(cd "$stage" && wixl --arch x64 -D Version="$version" -D BundleName="$bundle_name" -D BundleSource="$bundle_name" \
  -D ClapName="$clap_name" \
  -o "$msi_tmp" "$root/packaging/windows/installer.wxs" "$work/bundle.wxs") >&2 ||
  fail "wixl failed"

# The same version built again replaces the installed one: the row for it
# with its maximum inclusive as well (see installer.wxs). A primary key
# column, so the row is replaced, not updated.
upgrade_code=$(msiinfo export "$msi_tmp" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')
[ -n "$upgrade_code" ] || fail "the installer has no UpgradeCode"
msibuild "$msi_tmp" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'LX4_SAME_VERSION_DETECTED'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', '$version', 769, 'LX4_SAME_VERSION_DETECTED')" ||
  fail "msibuild could not set the same-version upgrade row"
# The upgrade rows as Windows Installer will read them: older versions
# removed (1: migrate features), newer ones only detected (2), the same
# version removed (769: inclusive at both ends, migrate features).
upgrade_rows=$(msiinfo export "$msi_tmp" Upgrade | tr -d '\r' | tail -n +4 | awk -F'\t' '{ print $2 "|" $3 "|" $5 "|" $7 }' | LC_ALL=C sort)
expected_rows=$(printf '%s\n' "|$version|1|WIX_UPGRADE_DETECTED" "$version||2|WIX_DOWNGRADE_DETECTED" \
  "$version|$version|769|LX4_SAME_VERSION_DETECTED" | LC_ALL=C sort)
[ "$upgrade_rows" = "$expected_rows" ] ||
  fail "the installer's Upgrade table is not as intended:"$'\n'"$upgrade_rows"$'\n'"expected:"$'\n'"$expected_rows"
msiinfo export "$msi_tmp" LaunchCondition | grep -q '^NOT WIX_DOWNGRADE_DETECTED' ||
  fail "the installer does not refuse to replace a newer version"

msi="$out_dir/$base.msi"
mv -f "$msi_tmp" "$msi"

# --- The zip: one folder with the bundle, lx4-host.exe and where they go.
if [ "$make_zip" = 1 ]; then
  folder="Tarnik Tendra LX-4 Input $version"
  mkdir -p "$work/zip/$folder"
  cp -r "$stage/$bundle_name" "$stage/$clap_name" "$stage/lx4-host.exe" "$work/zip/$folder/"
  # Windows' Notepad reads CR LF best.
  sed -e "s/@VERSION@/$version/g" -e "s/@BUNDLE@/$bundle_name/g" -e "s/@CLAP@/$clap_name/g" -e 's/$/\r/' \
    packaging/windows/README.txt \
    >"$work/zip/$folder/README.txt"
  chmod 0644 "$work/zip/$folder/README.txt"
  find "$work/zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  zip_tmp="$work/$base.zip"
  (cd "$work/zip" && find "$folder" | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$zip_tmp" -@) ||
    fail "zip failed"
  zip="$out_dir/$base.zip"
  mv -f "$zip_tmp" "$zip"
  echo "$zip"
fi
echo "$msi"

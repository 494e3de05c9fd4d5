#!/usr/bin/env bash
# Installs miniaudio 0.11 (Debian's header-only libminiaudio-dev) unless a
# miniaudio.h of that series is there: from the machine's own release if it
# offers 0.11, else (Debian 12 does not) trixie's, from the mirror apt takes
# the machine's release from, with an apt configuration of the script's own in
# a temporary folder. It installs only when apt's simulation shows that
# package alone. It writes nothing to /etc/apt and leaves the machine's
# package lists alone. Idempotent; root or sudo; exits non-zero with a message.
#   scripts/install-miniaudio.sh
set -euo pipefail
package=libminiaudio-dev series=0.11 extra_suite=trixie
fail() { echo "install-miniaudio: error: $*" >&2; exit 1; }
note() { echo "install-miniaudio: $*"; }
sudo=$([ "$(id -u)" -eq 0 ] || echo sudo)
# apt-get waits for another apt or dpkg run instead of failing on its lock,
# and keeps APT_CONFIG through sudo (tests/package/apt_config_check.sh).
apt_options=(-o DPkg::Lock::Timeout=600 -o APT::Get::Assume-Yes=true)
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive ${APT_CONFIG:+APT_CONFIG="$APT_CONFIG"} apt-get "${apt_options[@]}" "$@"; }

# "miniaudio VERSION at PATH" of the first miniaudio.h of the series where a
# compiler or the package puts it; status 1 when there is none.
installed_header() {
  local header version
  for header in /usr/include/miniaudio.h /usr/include/miniaudio/miniaudio.h /usr/local/include/miniaudio.h \
    /usr/local/include/miniaudio/miniaudio.h $(dpkg-query -L "$package" 2>/dev/null | grep '/miniaudio\.h$'); do
    [ -r "$header" ] || continue
    version=$(awk '$1 == "#define" && $2 ~ /^MA_VERSION_(MAJOR|MINOR|REVISION)$/ { v = v (v == "" ? "" : ".") $3 }
                   END { print v }' "$header")
    [[ $version == "$series".* ]] && { echo "miniaudio $version at $header"; return 0; }
  done
  return 1
}

# The newest version of the package apt offers from the suites that the
# extended regular expression $1 matches; more arguments go to apt-cache.
offered_version() {
  apt-cache "${@:2}" madison "$package" 2>/dev/null |
    awk -F' *[|] *' -v suites="$1" '$3 ~ (" (" suites ")/") { print $2; exit }' || true
}
in_series() { [[ $1 == "$series".* || $1 == *:"$series".* ]]; }

# Installs $1 (PACKAGE=VERSION or a .deb) if the simulation shows only it.
install_alone() {
  local plan
  plan=$(LC_ALL=C apt-get -s "${apt_options[@]}" --no-install-recommends install "$1" 2>&1) ||
    fail "simulated installation of $1 failed:"$'\n'"$plan"
  [ "$(grep -c '^Inst ' <<<"$plan")" -eq 1 ] && grep -q "^Inst $package " <<<"$plan" && ! grep -q '^Remv ' <<<"$plan" ||
    fail "installing $1 would change more than $package; refusing. apt's plan:"$'\n'"$plan"
  apt_get -qq --no-install-recommends install "$1" >&2 || fail "apt-get install $1 failed"
  installed_header >/dev/null || fail "$1 is installed but holds no miniaudio.h of the $series series"
  note "installed $(installed_header)"
}

# The next release's package, from the mirror of this one ($codename).
install_from_extra_suite() {
  local mirror version deb keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  # apt itself reads the machine's sources, one-line and deb822 alike.
  mirror=$(apt-get indextargets --no-release-info --format '$(TARGET_OF) $(RELEASE) $(REPO_URI)' 2>/dev/null |
    awk -v release="$codename" '$1 == "deb" && $2 == release { sub(/\/$/, "", $3); print $3; exit }')
  [ -n "$mirror" ] || fail "apt's sources name no Debian mirror for '$codename': cannot tell where to get $extra_suite's $package"
  work=$(mktemp -d /tmp/lx4-miniaudio-XXXXXX) && chmod 0755 "$work" || fail "cannot create a temporary folder"
  trap '$sudo rm -rf "$work"' EXIT
  mkdir -p "$work"/{sources.list.d,preferences.d,lists/partial,cache/archives/partial,download}
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n%s' "$mirror" "$extra_suite" \
    "$([ ! -r "$keyring" ] || echo "Signed-By: $keyring")" >"$work/sources.list.d/$extra_suite.sources"
  ! id _apt >/dev/null 2>&1 || $sudo chown _apt "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
  # The machine's apt.conf.d (proxies, authentication) stays in effect.
  local own=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts="$work/sources.list.d"
    -o Dir::Etc::preferences="$work/preferences" -o Dir::Etc::preferencesparts="$work/preferences.d" -o Dir::Cache="$work/cache"
    -o Dir::State::lists="$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Acquire::Languages=none)
  note "reading $extra_suite's package list from $mirror, the mirror of '$codename'"
  apt_get -qq --error-on=any "${own[@]}" update >&2 || fail "apt-get update of $extra_suite from $mirror failed"
  version=$(offered_version "$extra_suite" "${own[@]}")
  in_series "$version" || fail "$extra_suite on $mirror offers ${version:+$package $version, not $series.x}${version:-no $package}"
  note "downloading $package $version from $extra_suite"
  (cd "$work/download" && apt_get -qq "${own[@]}" download "$package=$version" >&2) || fail "apt-get download $package=$version failed"
  deb=$(find "$work/download" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
  [ "$(dpkg-deb -f "$deb" Package Version 2>&1)" = "Package: $package"$'\n'"Version: $version" ] || fail "no .deb of $package $version"
  $sudo chmod 0644 "$deb"
  install_alone "$deb"
}

main() {
  local file version
  # A trixie source or pin of the project's has no place in apt's configuration.
  for file in /etc/apt/sources.list.d/lx4-trixie-miniaudio.sources /etc/apt/preferences.d/lx4-trixie-miniaudio; do
    [ ! -e "$file" ] || { $sudo rm -f "$file" || fail "cannot remove $file"; note "removed $file"; }
  done
  if file=$(installed_header); then note "$file"; return 0; fi
  command -v apt-get >/dev/null || fail "apt-get not found: this script needs a Debian system"
  [ -z "$sudo" ] || command -v sudo >/dev/null || fail "not root and sudo is not available"
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true
  [ -n "$codename" ] || fail "cannot tell this machine's Debian release: /etc/os-release has no VERSION_CODENAME"
  version=$(offered_version "$codename(-updates|-backports)?")
  if in_series "$version"; then note "installing $package $version from $codename"; install_alone "$package=$version"
  else install_from_extra_suite; fi
}
# Sourced (tests/package/apt_config_check.sh), it only defines its functions.
[ "${BASH_SOURCE[0]}" != "$0" ] || main

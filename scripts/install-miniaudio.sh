#!/usr/bin/env bash
# Installs miniaudio 0.11 (Debian's header-only libminiaudio-dev).
#   scripts/install-miniaudio.sh
#
# 1. Does nothing when a miniaudio.h of the 0.11 series is already there
#    (/usr/include, /usr/include/miniaudio, /usr/local/include, or the files
#    of an installed libminiaudio-dev).
# 2. Installs libminiaudio-dev from the machine's own release when that
#    release carries a 0.11 version of it.
# 3. Otherwise (Debian 12 bookworm does not carry it) downloads Debian's
#    trixie package with a temporary apt configuration of its own: a trixie
#    source built from the URI the machine's apt configuration already uses
#    for its Debian main archive, with package lists and cache in a temporary
#    folder. Then installs that one .deb as a local package with the machine's
#    own configuration, after checking with a simulation that only
#    libminiaudio-dev would be installed. Nothing is added to /etc/apt and the
#    machine's package lists are not touched; the temporary folder is removed.
# Every run also removes the trixie source and pin that earlier versions of
# this script left in /etc/apt (lx4-trixie-miniaudio).
# Idempotent; runs as root or through sudo; exits non-zero with a message on
# failure.
set -euo pipefail

package=libminiaudio-dev
series_major=0
series_minor=11
extra_suite=trixie
# What earlier versions of this script added to /etc/apt.
old_source_file=/etc/apt/sources.list.d/lx4-trixie-miniaudio.sources
old_pin_file=/etc/apt/preferences.d/lx4-trixie-miniaudio

fail() {
  echo "install-miniaudio: error: $*" >&2
  exit 1
}
note() {
  echo "install-miniaudio: $*"
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "not root and sudo is not available"
  sudo="sudo"
fi
# Wait for another apt/dpkg run instead of failing at once on its lock.
apt_options=(-o DPkg::Lock::Timeout=600 -o APT::Get::Assume-Yes=true)
# apt-get as root (through sudo when needed), never asking questions.
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" "$@"
}

# Prints "MAJOR.MINOR.REVISION" of the miniaudio.h given, or nothing.
header_version() {
  local header=$1 major minor revision
  [ -r "$header" ] || return 0
  major=$(sed -nE 's/^[[:space:]]*#[[:space:]]*define[[:space:]]+MA_VERSION_MAJOR[[:space:]]+([0-9]+).*/\1/p' "$header" | head -n 1)
  minor=$(sed -nE 's/^[[:space:]]*#[[:space:]]*define[[:space:]]+MA_VERSION_MINOR[[:space:]]+([0-9]+).*/\1/p' "$header" | head -n 1)
  revision=$(sed -nE 's/^[[:space:]]*#[[:space:]]*define[[:space:]]+MA_VERSION_REVISION[[:space:]]+([0-9]+).*/\1/p' "$header" | head -n 1)
  [ -n "$major" ] && [ -n "$minor" ] && echo "$major.$minor.${revision:-0}"
  return 0
}

# Prints the path of the first miniaudio.h of the 0.11 series found, or
# nothing.
find_header() {
  local candidates=(
    /usr/include/miniaudio.h
    /usr/include/miniaudio/miniaudio.h
    /usr/local/include/miniaudio.h
    /usr/local/include/miniaudio/miniaudio.h
  )
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    while IFS= read -r file; do
      candidates+=("$file")
    done < <(dpkg-query -L "$package" 2>/dev/null | grep -E '/miniaudio\.h$' || true)
  fi
  local header version
  for header in "${candidates[@]}"; do
    version=$(header_version "$header")
    case "$version" in
      "$series_major.$series_minor."*) echo "$header"; return 0 ;;
    esac
  done
  return 0
}

report_installed() {
  local header
  header=$(find_header)
  [ -n "$header" ] || return 1
  note "miniaudio $(header_version "$header") at $header"
  return 0
}

# Prints the highest version of package $1 that apt's lists offer from a
# suite matching the extended regular expression $2 (e.g. "bookworm(-updates)?"),
# or nothing. Further arguments are options for apt-cache.
offered_version() {
  local name=$1 suites=$2
  shift 2
  apt-cache "$@" madison "$name" 2>/dev/null |
    awk -F'|' -v suites="$suites" '
      { gsub(/^[ \t]+|[ \t]+$/, "", $2); n = split($3, words, " ")
        for (i = 1; i <= n; i++) if (words[i] ~ ("^(" suites ")/")) { print $2; exit } }' || true
}

is_wanted_series() {
  case "$1" in
    "$series_major.$series_minor."* | *:"$series_major.$series_minor."*) return 0 ;;
    *) return 1 ;;
  esac
}

# Checks with a simulation that installing $1 (a package, or a .deb file)
# installs $package alone and removes nothing; fails otherwise.
check_simulation() {
  local target=$1 plan installs removals
  plan=$(LC_ALL=C apt-get -s "${apt_options[@]}" --no-install-recommends install "$target" 2>&1) ||
    fail "simulated installation of $target failed:"$'\n'"$plan"
  installs=$(grep -E '^Inst ' <<<"$plan" || true)
  removals=$(grep -E '^Remv ' <<<"$plan" || true)
  if [ -n "$removals" ] || [ "$(grep -c . <<<"$installs")" -ne 1 ] || ! grep -qE "^Inst $package " <<<"$installs"; then
    fail "installing $target would change more than $package; refusing. apt's plan:"$'\n'"$plan"
  fi
  note "apt's plan: $installs"
}

install_target() {
  local target=$1
  check_simulation "$target"
  apt_get -qq --no-install-recommends install "$target" >&2 ||
    fail "apt-get install $target failed"
}

# --- 0. What earlier versions of this script left in /etc/apt goes.
for file in "$old_source_file" "$old_pin_file"; do
  if [ -e "$file" ]; then
    $sudo rm -f "$file" || fail "cannot remove $file"
    note "removed $file, which an earlier version of this script wrote (apt-get update drops its lists)"
  fi
done

# --- 1. Already there?
if report_installed; then
  exit 0
fi

command -v apt-get >/dev/null 2>&1 || fail "apt-get not found: this script needs a Debian system"

# --- 2. The machine's own release.
codename=""
if [ -r /etc/os-release ]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
fi
[ -n "$codename" ] || codename=$(lsb_release -cs 2>/dev/null || true)
[ -n "$codename" ] || fail "cannot tell this machine's Debian release codename (/etc/os-release has no VERSION_CODENAME)"

own_suites="$codename(-updates|-backports)?"
version=$(offered_version "$package" "$own_suites")
if [ -z "$version" ] || ! is_wanted_series "$version"; then
  note "refreshing apt's package lists"
  apt_get -qq update || fail "apt-get update failed"
  version=$(offered_version "$package" "$own_suites")
fi
if [ -n "$version" ] && is_wanted_series "$version"; then
  note "installing $package $version from $codename"
  install_target "$package=$version"
  report_installed || fail "$package $version is installed but no miniaudio.h of the $series_major.$series_minor series was found"
  exit 0
fi

if [ "$codename" = "$extra_suite" ]; then
  fail "this machine runs $extra_suite but apt offers no $package $series_major.$series_minor.x (candidate: ${version:-none})"
fi

# --- 3. Debian's trixie package, downloaded with a temporary apt
# configuration that knows the trixie source from the machine's own mirror.

# Prints "URI<TAB>SIGNED-BY" of the first enabled deb822 entry (Types has
# deb) whose Suites include the codename, leaving security archives out.
uri_from_deb822() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -r "$file" ] || continue
    [ "$file" = "$old_source_file" ] && continue
    awk -v codename="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no" && uris != "" &&
            (" " suites " ") ~ (" " codename " ") && uris !~ /security/) {
          split(uris, list, " "); printf "%s\t%s\n", list[1], signed; found = 1; exit
        }
        types = uris = suites = signed = enabled = ""; field = ""
      }
      function value(line) { sub(/^[^:]*:[ \t]*/, "", line); return line }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ {  # continuation of a multi-line field
        line = $0; gsub(/^[ \t]+|[ \t]+$/, "", line)
        if (field == "uris") uris = uris " " line
        else if (field == "suites") suites = suites " " line
        else if (field == "types") types = types " " line
        next
      }
      {
        field = tolower($0); sub(/:.*/, "", field)
        v = value($0); gsub(/[ \t]+/, " ", v); sub(/[ \t]+$/, "", v)
        if (field == "types") types = v
        else if (field == "uris") uris = v
        else if (field == "suites") suites = v
        else if (field == "signed-by") signed = v
        else if (field == "enabled") enabled = v
      }
      END { if (!found) flush() }
    ' "$file"
  done | head -n 1
}

# Prints "URI<TAB>" of the first one-line "deb" entry for the codename in
# sources.list or sources.list.d/*.list, leaving security archives out.
uri_from_one_line() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$file" ] || continue
    awk -v codename="$codename" '
      /^[ \t]*#/ { next }
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        uri = $(i); suite = $(i + 1)
        if (suite == codename && uri !~ /security/) { printf "%s\t\n", uri; exit }
      }
    ' "$file"
  done | head -n 1
}

entry=$(uri_from_deb822)
[ -n "$entry" ] || entry=$(uri_from_one_line)
[ -n "$entry" ] || fail "no enabled Debian entry for '$codename' in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list: cannot tell which mirror to use for $extra_suite"
mirror=${entry%%$'\t'*}
mirror=${mirror%/}
existing_key=${entry#*$'\t'}

signed_by=""
if [ -r /usr/share/keyrings/debian-archive-keyring.gpg ]; then
  signed_by=/usr/share/keyrings/debian-archive-keyring.gpg
elif [ -n "$existing_key" ] && [ "${existing_key#/}" != "$existing_key" ] && [ -r "$existing_key" ]; then
  signed_by=$existing_key
fi

# Everything of the download in one temporary folder: the source, empty
# preferences, the package lists, apt's cache and the .deb. apt's download
# user reads and writes in it.
work=$(mktemp -d /tmp/lx4-miniaudio-XXXXXX) || fail "cannot create a temporary folder"
trap '$sudo rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/sources.list.d" "$work/preferences.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
printf '%s' "Types: deb
URIs: $mirror
Suites: $extra_suite
Components: main
${signed_by:+Signed-By: $signed_by
}" >"$work/sources.list.d/$extra_suite.sources"
if id _apt >/dev/null 2>&1; then
  $sudo chown _apt "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
fi
# The machine's apt.conf.d (proxies, authentication) stays in effect; its
# sources, preferences, lists and cache are replaced by the folder's.
temporary_apt=(
  -o Dir::Etc::sourcelist="$work/sources.list"
  -o Dir::Etc::sourceparts="$work/sources.list.d"
  -o Dir::Etc::preferences="$work/preferences"
  -o Dir::Etc::preferencesparts="$work/preferences.d"
  -o Dir::State::lists="$work/lists"
  -o Dir::Cache="$work/cache"
  -o Dir::Cache::archives="$work/cache/archives"
  -o Dir::Cache::pkgcache=
  -o Dir::Cache::srcpkgcache=
  -o Acquire::Languages=none
)

note "reading $extra_suite's package list from the mirror of '$codename' ($mirror)"
apt_get -qq "${temporary_apt[@]}" update >&2 ||
  fail "apt-get update of $extra_suite from $mirror failed"
version=$(offered_version "$package" "$extra_suite" "${temporary_apt[@]}")
[ -n "$version" ] || fail "$extra_suite offers no $package on the mirror of '$codename'"
is_wanted_series "$version" || fail "$extra_suite offers $package $version, not $series_major.$series_minor.x"

note "downloading $package $version from $extra_suite"
(cd "$work/download" && apt_get -qq "${temporary_apt[@]}" download "$package=$version" >&2) ||
  fail "apt-get download $package=$version failed"
deb=$(find "$work/download" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
[ -n "$deb" ] || fail "apt-get download left no ${package}_*.deb"
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "$deb is not $package $version"
$sudo chmod 0644 "$deb"

note "installing $package $version from $extra_suite"
install_target "$deb"
report_installed || fail "$package $version is installed but no miniaudio.h of the $series_major.$series_minor series was found"

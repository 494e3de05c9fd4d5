#!/usr/bin/env bash
# After set-up (scripts/install-packages.sh, which runs
# scripts/install-miniaudio.sh): apt's configuration holds nothing of the
# project, miniaudio 0.11 is installed from Debian's package, and running
# scripts/install-miniaudio.sh again changes neither apt's configuration nor
# its package lists; a mirror it cannot reach makes it fail with a message
# that names the mirror, changing nothing either.
#   tests/package/apt_config_check.sh
# Exit status 0 pass, 1 fail.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/../.." && pwd -P)
package=libminiaudio-dev

pass=0
fail=0
ok() { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }

# Files of apt's configuration that are the project's: named after it, or
# written by its scripts (earlier versions of install-miniaudio.sh left
# lx4-trixie-miniaudio, a trixie source and its pin, saying so inside).
# Keyrings are left out of the text search: their base64 can hold anything.
ours=$(find /etc/apt -type f \( -iname '*lx4*' -o ! -name '*.gpg' ! -name '*.asc' \
  -exec grep -qiE 'lx4-|install-miniaudio' {} \; \) -print 2>/dev/null)
if [ -z "$ours" ]; then
  ok "/etc/apt holds no source, pin or other file of the project"
else
  bad "/etc/apt holds the project's files:"$'\n'"$ours"
fi

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  header=$(dpkg-query -L "$package" | grep -E '/miniaudio\.h$' | head -n 1)
  version=""
  if [ -n "$header" ]; then
    version=$(awk '$1 == "#define" && $2 ~ /^MA_VERSION_(MAJOR|MINOR|REVISION)$/ { v = v (v == "" ? "" : ".") $3 } END { print v }' "$header")
  fi
  case "$version" in
    0.11.*) ok "$package $(dpkg-query -W -f='${Version}' "$package") is installed: miniaudio $version at $header" ;;
    *) bad "$package is installed but its miniaudio.h (${header:-none}) is of version '${version}', not 0.11.x" ;;
  esac
else
  bad "$package is not installed"
fi

# Again: nothing to do, nothing changed.
snapshot() {
  find /etc/apt -type f -print0 2>/dev/null | LC_ALL=C sort -z | xargs -0 md5sum 2>/dev/null
  find /etc/apt /var/lib/apt/lists -maxdepth 2 -printf '%p %s %T@\n' 2>/dev/null | LC_ALL=C sort
}
before=$(snapshot)
if output=$(bash "$repo/scripts/install-miniaudio.sh" 2>&1); then
  ok "scripts/install-miniaudio.sh again: $(tail -n 1 <<<"$output")"
else
  bad "scripts/install-miniaudio.sh again failed: $output"
fi
after=$(snapshot)
if [ "$before" = "$after" ]; then
  ok "running it again changed nothing in /etc/apt or apt's package lists"
else
  bad "running it again changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
fi

# A mirror that cannot be reached: the download fails with a message that
# names the mirror read from apt's sources, however they are written, and
# leaves apt's configuration and lists as they were. The sources are those of
# a temporary apt configuration (APT_CONFIG), never the machine's.
sandbox=$(mktemp -d /tmp/lx4-apt-check-XXXXXX)
trap 'rm -rf "$sandbox"' EXIT
printf 'Dir::Etc::sourcelist "%s/sources.list";\nDir::Etc::sourceparts "%s/sources.list.d";\n' "$sandbox" "$sandbox" \
  >"$sandbox/apt.conf"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
unreachable=http://mirror.invalid/debian
one_line_entry() { echo "deb $unreachable $codename main" >"$sandbox/sources.list"; }
deb822_entries_security_first() {
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n\n' \
    "$unreachable-security" "$codename-security" "$unreachable/" "$codename $codename-updates" \
    >"$sandbox/sources.list.d/debian.sources"
}
entry_of_another_release() { echo "deb $unreachable sid main" >"$sandbox/sources.list"; }
# The sources, and the error expected.
cases=(
  "one_line_entry|apt-get update of trixie from $unreachable failed"
  "deb822_entries_security_first|apt-get update of trixie from $unreachable failed"
  "entry_of_another_release|apt's sources name no Debian mirror for '$codename': cannot tell where to get trixie's libminiaudio-dev"
)
before=$(snapshot)
for entry in "${cases[@]}"; do
  write_sources=${entry%%|*} expected="install-miniaudio: error: ${entry#*|}"
  rm -rf "$sandbox/sources.list" "$sandbox/sources.list.d" && mkdir "$sandbox/sources.list.d"
  "$write_sources"
  status=0
  output=$(APT_CONFIG=$sandbox/apt.conf bash -c '. "$1"; codename=$2; install_from_extra_suite' _ \
    "$repo/scripts/install-miniaudio.sh" "$codename" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && grep -qxF "$expected" <<<"$output"; then
    ok "$write_sources: fails with \"$expected\""
  else
    bad "$write_sources: status $status, without the line \"$expected\"; its output:"$'\n'"$output"
  fi
done
after=$(snapshot)
if [ "$before" = "$after" ]; then
  ok "the failed downloads changed nothing in /etc/apt or apt's package lists"
else
  bad "the failed downloads changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
fi

echo "apt_config_check: $pass passed, $fail failed"
[ "$fail" -eq 0 ]

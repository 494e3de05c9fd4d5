#!/usr/bin/env bash
# After set-up (scripts/install-packages.sh, which runs
# scripts/install-miniaudio.sh): apt's configuration holds nothing of the
# project, miniaudio 0.11 is installed from Debian's package, and running
# scripts/install-miniaudio.sh again changes neither apt's configuration nor
# its package lists.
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

echo "apt_config_check: $pass passed, $fail failed"
[ "$fail" -eq 0 ]

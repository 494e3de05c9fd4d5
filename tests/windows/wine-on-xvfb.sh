#!/usr/bin/env bash
# Runs a Windows program under Wine on a private X server, in a Wine prefix
# of its own whose services see that server too:
#   [LX4_WINE_DPI=192] tests/windows/wine-on-xvfb.sh PREFIX PROGRAM [ARGUMENT...]
# Starts Xvfb on a display number it picks itself, starts the prefix
# (tests/windows/wine-prefix.sh), runs the program, then stops the prefix and
# the server whatever the program did. Exits with the program's status.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENT...]" >&2; exit 2; }
prefix=$1
shift
here="$(cd "$(dirname "$0")" && pwd)"

command -v Xvfb >/dev/null 2>&1 ||
  { echo "wine-on-xvfb: Xvfb is not installed: bash scripts/install-packages.sh windows" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  bash "$here/wine-prefix.sh" stop "$prefix" || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb writes its display number to the descriptor once it accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>&3 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "wine-on-xvfb: Xvfb reported no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

bash "$here/wine-prefix.sh" start "$prefix"
# The screen's DPI: LX4_WINE_DPI when set, Wine's 96 otherwise. (Wine gives
# every window the screen's DPI; Windows gives DPI-unaware ones 96.)
bash "$here/wine-prefix.sh" run "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d "${LX4_WINE_DPI:-96}" /f >/dev/null 2>&1
status=0
bash "$here/wine-prefix.sh" run "$prefix" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# A private Wine prefix for running the Windows build's programs.
#   tests/windows/wine-prefix.sh start DIR   creates the 64-bit prefix in DIR
#                                            the first time (about 11 s) and
#                                            starts its server and services
#   tests/windows/wine-prefix.sh stop DIR    ends the server and every Windows
#                                            process of the prefix
#   tests/windows/wine-prefix.sh env DIR     prints the variables that select
#                                            the prefix, one NAME=VALUE a line
#   tests/windows/wine-prefix.sh run DIR PROGRAM [ARGUMENT...]
#                                            runs a Windows program in the
#                                            started prefix, with its exit status
# Wine's server and services inherit the standard streams of whoever starts
# them and outlive it, so a caller that reads a pipe (ctest, $(...)) would wait
# for them for good: start starts them with their output sent to /dev/null,
# before any program runs.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|env DIR, or $0 run DIR PROGRAM [ARGUMENT...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2
if [ "$command" = run ]; then [ $# -ge 1 ] || usage; else [ $# -eq 0 ] || usage; fi
case "$dir" in
  /*) ;;
  *) dir="$PWD/$dir" ;;
esac

# No Windows debug channels; no offer to install Mono or Gecko into a new
# prefix; no desktop integration (menus, file associations) on the host.
variables=(
  "WINEPREFIX=$dir"
  "WINEARCH=win64"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"
)
for variable in "${variables[@]}"; do export "${variable?}"; done

case "$command" in
  start)
    command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 ||
      { echo "wine-prefix: Wine is not installed: bash scripts/install-packages.sh windows" >&2; exit 1; }
    mkdir -p "$dir"
    # Fails when the prefix's server is running already, which is as good.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # wineboot creates the prefix when there is none and starts its services.
    if ! wine wineboot </dev/null >/dev/null 2>&1; then
      echo "wine-prefix: wineboot failed in $dir" >&2
      exit 1
    fi
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    wineserver -k </dev/null >/dev/null 2>&1 || true
    # -k returns once the server was told; wait until it has gone.
    wineserver -w </dev/null >/dev/null 2>&1 || true
    ;;
  env)
    printf '%s\n' "${variables[@]}"
    ;;
  run)
    exec wine "$@"
    ;;
  *) usage ;;
esac

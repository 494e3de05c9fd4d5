#!/usr/bin/env bash
# Runs a command with a private PulseAudio server that offers two virtual
# LX-4s ("Tarnik Tendra LX-4 Studio" and "Tarnik Tendra LX-4 Stage"), as
# PULSE_SERVER; Wine's audio driver (winepulse) shows them to Windows
# programs as WASAPI capture endpoints:
#   tests/windows/with-virtual-lx4s.sh DIR COMMAND [ARGUMENT...]
# The server keeps its state in DIR and is stopped afterwards, whatever the
# command did. Exits with the command's status.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DIR COMMAND [ARGUMENT...]" >&2; exit 2; }
dir=$1
shift
pulse="$(cd "$(dirname "$0")/../pulse" && pwd)/pulse-server.sh"

trap 'bash "$pulse" stop "$dir" >/dev/null 2>&1 || true' EXIT
server="$(bash "$pulse" start "$dir" $$)"
export "${server?}"
bash "$pulse" add-lx4 "$dir" lx4studio "Tarnik Tendra LX-4 Studio" 48000 997 >/dev/null
bash "$pulse" add-lx4 "$dir" lx4stage "Tarnik Tendra LX-4 Stage" 48000 440 >/dev/null

status=0
"$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# What reaches the host through the whole chain: a virtual LX-4 on a private
# audio server, the server's own conversion to the plug-in's 44100 Hz stream
# (none when the device runs at 44100 Hz), and the plug-in's resampler, played
# in real time by lx4-host and analysed by lx4_fidelity --wav.
#
#   measure-fidelity.sh BUILD_DIR [--seconds S] [--servers "pulse pipewire"]
#                       [--device-rates "44100 48000"] [--host-rates "48000 96000"]
#                       [--tones "1000 15000"] [--resamplers "linear sinc"]
#
# BUILD_DIR holds lx4-host, the bundle and benchmarks/lx4_fidelity. Each run
# lasts S seconds (12); the last 65536 frames are analysed, once the rate
# trim has settled. Prints one table row per run: server, device rate, host
# rate, tone, resampler, the worst spur more than 50 Hz from the tone (dBc,
# between 20 Hz and 0.95 x the host's Nyquist frequency), where it lies, and
# the SINAD. On PipeWire the graph runs at the device's rate
# (LX4_PIPEWIRE_RATE), so a 44100 Hz device is not converted there either.
# Exit status: 0 when every run worked, 1 otherwise, 2 wrong usage.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
usage() {
  sed -n '/^#   measure-fidelity.sh/,/^# BUILD_DIR/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
seconds=12
servers="pulse pipewire"
device_rates="44100 48000"
host_rates="48000 96000"
tones="1000 15000"
resamplers="linear sinc"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?}; shift 2 ;;
    --servers) servers=${2:?}; shift 2 ;;
    --device-rates) device_rates=${2:?}; shift 2 ;;
    --host-rates) host_rates=${2:?}; shift 2 ;;
    --tones) tones=${2:?}; shift 2 ;;
    --resamplers) resamplers=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
bundle="$build/Tarnik Tendra LX-4 Input.vst3"
for needed in "$build/lx4-host" "$build/benchmarks/lx4_fidelity" "$bundle"; do
  [ -e "$needed" ] || { echo "measure-fidelity: $needed is missing (build with the tests)" >&2; exit 1; }
done

dir=/tmp/lx4-fidelity-$$
. "$here/private-server.sh"

# The virtual LX-4, with the current server, device rate and tone. PipeWire's
# virtual source delivers nothing to a second client when its graph runs at
# 44100 Hz, so there each run has a device of its own.
add_device() {
  if [ "$server" = pulse ]; then
    bash "$root/tests/e2e/virtual-lx4.sh" add "$dir" lx4fidelity "Tarnik Tendra LX-4 (measured)" "$device_rate" "$tone" >/dev/null
  else
    bash "$server_script" add-lx4 "$dir" lx4fidelity "Tarnik Tendra LX-4 (measured)" "$tone" >/dev/null
  fi
}
remove_device() {
  if [ "$server" = pulse ]; then
    bash "$root/tests/e2e/virtual-lx4.sh" remove "$dir" lx4fidelity >/dev/null
  else
    bash "$server_script" remove "$dir" lx4fidelity >/dev/null
  fi
}

echo "| server | device | host | tone | resampler | worst spur | at | SINAD |"
echo "|---|---:|---:|---:|---|---:|---:|---:|"
status=0
for server in $servers; do
  for device_rate in $device_rates; do
    LX4_PIPEWIRE_RATE=$device_rate start_server "$server" || usage
    for tone in $tones; do
      [ "$server" = pulse ] && add_device
      for host_rate in $host_rates; do
        for resampler in $resamplers; do
          [ "$server" = pipewire ] && add_device
          from=$(awk -v s="$seconds" -v r="$host_rate" 'BEGIN { printf "%.3f", s - 65536 / r - 0.05 }')
          if env "${environment[@]}" LX4_RESAMPLER="$resampler" "$build/lx4-host" run "$bundle" --rate "$host_rate" \
               --block 256 --seconds "$seconds" --wav "$dir/out.wav" >/dev/null &&
             report=$("$build/benchmarks/lx4_fidelity" --wav "$dir/out.wav" --from "$from"); then
            worst=$(sed -n 's/^worst spur: \([^ ]*\) dBc at \([0-9]*\) Hz.*/\1 dBc | \2 Hz/p' <<<"$report")
            sinad=$(sed -n 's/^SINAD: \(.*\)$/\1/p' <<<"$report")
            echo "| $server | $device_rate | $host_rate | $tone | $resampler | $worst | $sinad |"
          else
            echo "| $server | $device_rate | $host_rate | $tone | $resampler | failed | | |"
            status=1
          fi
          [ "$server" = pipewire ] && remove_device
        done
      done
      [ "$server" = pulse ] && remove_device
    done
    stop_server
  done
done
exit "$status"

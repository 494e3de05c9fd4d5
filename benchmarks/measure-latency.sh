#!/usr/bin/env bash
# The delay of the LX-4's sound through a private audio server and the
# plug-in, end to end, with latency = low and latency = standard, at 48000 Hz
# and blocks of 64, 128 and 256 frames, on PulseAudio and on PipeWire with
# cycles of 128 (its PulseAudio server's least delivery as shipped, 256
# frames, and lowered to 128), 256 and 1024 frames:
#   benchmarks/measure-latency.sh BUILD [--seconds S] [--standard-seconds S] [--resampler linear|sinc]
# Runs BUILD/benchmarks/lx4_latency for each case (latency = low for S
# seconds, 60 by default; latency = standard for 20) and prints a Markdown
# table: the period the server granted the plug-in's stream with low, the
# largest delivery, the server's share of the delay, the plug-in's with low
# (mean and range over the steps) beside its bound (one block, the largest
# delivery, the kernel's delay and 1 ms), the plug-in's with standard, and
# the gaps with low from the 5th second on, beside how far the deliveries'
# times strayed from a steady pace and the device's clock against the
# host's (LX4_LATENCY_RESULTS=FILE keeps each run's RESULT line). Each
# lx4_latency run starts a server of its own, which schedules its audio
# threads in real time as desktops do. Real time: run it pinned to cores (taskset) and with the
# host's thread in real time too, as audio hosts run theirs:
#   chrt -f 10 taskset -c 8,9 benchmarks/measure-latency.sh build
# Exit status 1 when a run fails.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BUILD [--seconds S] [--standard-seconds S] [--resampler linear|sinc]" >&2; exit 2; }
build=$1
shift
seconds=60
standard_seconds=20
resampler=linear
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --standard-seconds) standard_seconds=$2; shift 2 ;;
    --resampler) resampler=$2; shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
tool=$build/benchmarks/lx4_latency
[ -x "$tool" ] || { echo "$0: no $tool (build the benchmarks)" >&2; exit 1; }

# server, its options, the name in the table
cases=(
  "pulseaudio||PulseAudio 16|-"
  "pipewire|--quantum=128|PipeWire 0.3.65|128"
  "pipewire|--quantum=128 --pulse-minimum=128/48000|PipeWire 0.3.65, pulse minimum 128|128"
  "pipewire|--quantum=256|PipeWire 0.3.65|256"
  "pipewire|--quantum=1024|PipeWire 0.3.65|1024"
)

# The value of KEY=... in a RESULT line.
field() { sed -E "s/.* $1=([^ ]+).*/\\1/" <<<"$2"; }

echo "| server | cycle | block | period granted | largest delivery | deliveries' times stray over | device clock | server's share | plug-in's share, low | bound | plug-in's share, standard | gaps, low ($seconds s) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for entry in "${cases[@]}"; do
  IFS='|' read -r server options name cycle <<<"$entry"
  for block in 64 128 256; do
    read -r -a extra <<<"$options"
    low=$("$tool" "--server=$server" "${extra[@]}" --rate=48000 "--block=$block" "--seconds=$seconds" \
      --latency=low "--resampler=$resampler" | grep '^RESULT') || { echo "$0: the low run failed: $name, $block" >&2; exit 1; }
    standard=$("$tool" "--server=$server" "${extra[@]}" --rate=48000 "--block=$block" "--seconds=$standard_seconds" \
      --latency=standard "--resampler=$resampler" | grep '^RESULT') ||
      { echo "$0: the standard run failed: $name, $block" >&2; exit 1; }
    delivery=$(field delivery "$low")
    printf '| %s | %s | %s | %s | %s (%.2f ms) | %s ms | %+d ppm | %s ms | %s ms (%s to %s) | %s ms | %s ms | %s |\n' \
      "$name" "$cycle" "$block" "$(field granted_low "$low")" "$delivery" "$(awk -v d="$delivery" 'BEGIN { print d / 44.1 }')" \
      "$(field straying_ms "$low")" "$(field device_ppm "$low")" "$(field server_ms "$low")" "$(field plugin_ms "$low")" \
      "$(field plugin_min_ms "$low")" "$(field plugin_max_ms "$low")" "$(field bound_ms "$low")" \
      "$(field plugin_ms "$standard")" "$(field gaps "$low")"
    echo "$low" >>"${LX4_LATENCY_RESULTS:-/dev/null}"
    echo "$standard" >>"${LX4_LATENCY_RESULTS:-/dev/null}"
  done
done

#!/usr/bin/env bash
# The rate laws through real servers: a virtual LX-4 on a private PulseAudio
# or PipeWire server, played through the bundle by lx4-host run whose clock
# runs off by a given number of ppm (--clock-ppm), so the device drifts
# against the host as a real one whose crystal is off; the gaps in the
# output are counted.
#
#   measure-drift.sh BUILD_DIR [--seconds S] [--from T] [--servers "..."]
#                    [--blocks "256 1024 2048"] [--clock-ppms "1000 -1000"]
#                    [--laws "locked proportional"] [--rate R]
#
# BUILD_DIR holds lx4-host and the bundle. Servers are "pulse" and
# "pipewire:Q" (PipeWire's graph forced to Q-frame cycles); the default is
# "pulse pipewire:128 pipewire:256 pipewire:1024". Each run lasts S seconds
# (120) at R Hz (48000); gaps are counted from T seconds on (5). Prints one
# table row per run:
#   gaps       runs of exact silence on both channels of 8 frames or more
#              (the ring ran dry), from T on; their total and the longest
#   first gap  when the first of them began (seconds into the run)
#   frequency  the left channel's tone (lx4-host's report, from T on)
# The virtual device's own clock is not the system's exactly (on PulseAudio
# it runs about 180 ppm fast, tests/e2e/virtual-lx4.sh), so the drift the
# plug-in sees is that and the host's offset together: the tone's frequency
# shows it (997 Hz x (1 + device's offset - clock ppm)).
# Runs are pinned to the cores of the calling process (taskset).
# Exit status: 0 when every run worked, 1 otherwise, 2 wrong usage.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
usage() {
  sed -n '/^#   measure-drift.sh/,/^# BUILD_DIR/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
seconds=120
from=5
rate=48000
servers="pulse pipewire:128 pipewire:256 pipewire:1024"
blocks="256 1024 2048"
clock_ppms="1000 -1000"
laws="locked proportional"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?}; shift 2 ;;
    --from) from=${2:?}; shift 2 ;;
    --servers) servers=${2:?}; shift 2 ;;
    --blocks) blocks=${2:?}; shift 2 ;;
    --clock-ppms) clock_ppms=${2:?}; shift 2 ;;
    --laws) laws=${2:?}; shift 2 ;;
    --rate) rate=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
bundle="$build/Tarnik Tendra LX-4 Input.vst3"
for needed in "$build/lx4-host" "$bundle"; do
  [ -e "$needed" ] || { echo "measure-drift: $needed is missing" >&2; exit 1; }
done

dir=/tmp/lx4-drift-$$
. "$here/private-server.sh"

# Silent runs of 8 frames or more on both channels of a stereo float WAV
# file written by lx4-host, from FROM seconds on: count, longest (ms), first
# (s).
gaps() {
  perl -e '
    my ($path, $rate, $from) = @ARGV;
    open(my $file, "<:raw", $path) or die "$path: $!\n";
    local $/; my $bytes = <$file>;
    my @samples = unpack("f<*", substr($bytes, 58));
    my $frames = @samples / 2;
    my ($run, $count, $longest, $first) = (0, 0, 0, -1);
    for my $i (int($from * $rate) .. $frames - 1) {
      if ($samples[2 * $i] == 0 && $samples[2 * $i + 1] == 0) {
        ++$run;
        if ($run == 8) { ++$count; $first = ($i - 7) / $rate if $first < 0 }
        $longest = $run if $run >= 8 && $run > $longest;
      } else {
        $run = 0;
      }
    }
    printf "%d | %.1f ms | %s", $count, 1000 * $longest / $rate, $first < 0 ? "-" : sprintf("%.1f s", $first);
  ' "$1" "$rate" "$from"
}

echo "| server | cycle | block | host clock (ppm) | rate control | gaps after ${from} s | longest | first gap | frequency (Hz) |"
echo "|---|---:|---:|---:|---|---:|---:|---:|---:|"
status=0
for server in $servers; do
  kind=${server%%:*}
  cycle=-
  [ "$kind" = pipewire ] && cycle=${server#pipewire:}
  start_server "$kind" || usage
  if [ "$kind" = pulse ]; then
    bash "$root/tests/e2e/virtual-lx4.sh" add "$dir" lx4drift "Tarnik Tendra LX-4 (measured)" 48000 997 >/dev/null
  else
    bash "$server_script" force-quantum "$dir" "$cycle"
    bash "$server_script" add-lx4 "$dir" lx4drift "Tarnik Tendra LX-4 (measured)" 997 >/dev/null
  fi
  for block in $blocks; do
    for ppm in $clock_ppms; do
      for law in $laws; do
        if report=$(env "${environment[@]}" LX4_RATE_CONTROL="$law" "$build/lx4-host" run "$bundle" --rate "$rate" \
             --block "$block" --seconds "$seconds" --settle "$from" --clock-ppm "$ppm" --wav "$dir/out.wav" 2>"$dir/err"); then
          frequency=$(sed -n 's/^output\.channel\[0\]\.frequency_hz: //p' <<<"$report")
          echo "| $kind | $cycle | $block | $ppm | $law | $(gaps "$dir/out.wav") | $frequency |"
        else
          echo "| $kind | $cycle | $block | $ppm | $law | failed: $(head -c 200 "$dir/err") | | | |"
          status=1
        fi
      done
    done
  done
  stop_server
done
exit "$status"

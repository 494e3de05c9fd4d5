#!/usr/bin/env bash
# How much of the plug-in's output is silent when PipeWire runs large graph
# cycles: a private PipeWire server (pipewire-server.sh) with one virtual
# LX-4, and per cycle size Q a run of lx4-host at 48000 Hz in 256-frame
# blocks with the graph forced to Q frames.
#
#   measure-cycles.sh BUILD_DIR [--seconds S] [--runs N] [Q...]
#
# BUILD_DIR holds lx4-host and the bundle. Q defaults to 256 512 1024 2048,
# S (the length of each run) to 10, N (runs per Q) to 1. Prints one line per
# run, measured over the last 5 s of the output:
#   silent_percent   frames that are exactly 0 on both channels
#   silent_10ms      runs of exact silence of 10 ms (480 frames) or more
#   dropouts         runs of exact silence of 8 frames or more
#   longest_ms       the longest of them, in milliseconds
#   first_sound      when the first sound came out (lx4-host's report)
#   frequency_hz, peak_dbfs  of the left channel, from 2 s on (lx4-host's report)
# Exit status: 0 when every run worked (whatever it measured), 1 otherwise.
set -euo pipefail

program=$(basename "$0")
here=$(cd "$(dirname "$0")" && pwd)
usage() {
  sed -n '/^#   measure-cycles.sh/,/^# Exit status/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 1 ] || usage
build=$1
shift
seconds=10
runs=1
quanta=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    -*) usage ;;
    *) quanta+=("$1"); shift ;;
  esac
done
[ ${#quanta[@]} -gt 0 ] || quanta=(256 512 1024 2048)
host="$build/lx4-host"
bundle="$build/Tarnik Tendra LX-4 Input.vst3"
[ -x "$host" ] && [ -d "$bundle" ] || { echo "$program: error: no lx4-host or bundle in $build" >&2; exit 1; }

work=$(mktemp -d /tmp/lx4-cycles-XXXXXX)
server_dir=$work/pw
cleanup() {
  bash "$here/pipewire-server.sh" stop "$server_dir" || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$here/pipewire-server.sh" start "$server_dir" $$ >/dev/null
bash "$here/pipewire-server.sh" add-lx4 "$server_dir" lx4cycles "Tarnik Tendra LX-4 (virtual)" >/dev/null
environment=$(bash "$here/pipewire-server.sh" env "$server_dir")

# Silence in the last 5 s of a stereo float WAV file written by lx4-host.
silence() {
  perl -e '
    my ($path, $rate) = @ARGV;
    open(my $file, "<:raw", $path) or die "$path: $!\n";
    local $/; my $bytes = <$file>;
    my @samples = unpack("f<*", substr($bytes, 58));
    my $frames = @samples / 2;
    my $from = $frames - 5 * $rate;
    $from = 0 if $from < 0;
    my ($silent, $run, $windows, $dropouts, $longest) = (0, 0, 0, 0, 0);
    for my $i ($from .. $frames - 1) {
      if ($samples[2 * $i] == 0 && $samples[2 * $i + 1] == 0) {
        ++$silent; ++$run;
        ++$dropouts if $run == 8;
        ++$windows if $run == $rate / 100;
        $longest = $run if $run >= 8 && $run > $longest;
      } else {
        $run = 0;
      }
    }
    printf "silent_percent %.1f silent_10ms %d dropouts %d longest_ms %.1f",
      100 * $silent / ($frames - $from), $windows, $dropouts, 1000 * $longest / $rate;
  ' "$1" 48000
}

item() {
  sed -n "s/^$1: //p" <<<"$2"
}

status=0
for quantum in "${quanta[@]}"; do
  bash "$here/pipewire-server.sh" force-quantum "$server_dir" "$quantum"
  for ((run = 1; run <= runs; run++)); do
    if ! report=$(env $environment "$host" run "$bundle" --rate 48000 --block 256 --seconds "$seconds" \
      --settle 2 --wav "$work/out.wav" 2>"$work/err"); then
      echo "Q $quantum run $run: lx4-host failed: $(cat "$work/err")"
      status=1
      continue
    fi
    echo "Q $quantum run $run: $(silence "$work/out.wav")" \
      "first_sound $(item 'output.channel\[0\].first_sound_seconds' "$report")" \
      "frequency_hz $(item 'output.channel\[0\].frequency_hz' "$report")" \
      "peak_dbfs $(item 'output.channel\[0\].peak_dbfs' "$report")"
  done
done
exit "$status"

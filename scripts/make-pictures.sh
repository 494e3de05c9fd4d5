#!/usr/bin/env bash
# Makes the README's pictures again, from real runs of the project's tools:
#   docs/editor.png  the editor in lx4-host, on a private Xvfb, with two
#                    virtual LX-4s on a private PulseAudio server; its device
#                    bar pressed once, so the first LX-4 is selected and
#                    heard ("Receiving USB audio", "1 / 2 ...")
#   docs/drift.png   the fill level and rateTrim of the drift simulation
#                    (lx4_drift --csv) over time for a few device clock
#                    drifts, drawn with gnuplot
#
#   scripts/make-pictures.sh [BUILD_DIR]
#
# BUILD_DIR (default build) is configured with the "release" preset, as
# scripts/test.sh configures build: Release with the tests, since lx4_drift
# is built with them; only the bundle, lx4-host and lx4_drift are built.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
bash scripts/install-packages.sh test
bash scripts/install-packages.sh pictures
cmake --preset release -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target lx4_vst3 lx4-host lx4_drift

work=$(mktemp -d /tmp/lx4-pictures-XXXXXX)
# Short and free of spaces: the server's socket lives in it.
server_dir="$work/pulse"
. scripts/xvfb.sh
cleanup() {
  stop_xvfb
  bash tests/pulse/pulse-server.sh stop "$server_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p docs

echo "=== docs/editor.png"
bash tests/pulse/pulse-server.sh start "$server_dir" $$ >/dev/null
bash tests/e2e/virtual-lx4.sh add "$server_dir" lx4studio "Tarnik Tendra LX-4 Studio" 48000 997 >/dev/null
bash tests/e2e/virtual-lx4.sh add "$server_dir" lx4stage "Tarnik Tendra LX-4 Stage" 48000 440 >/dev/null
start_xvfb || { echo "Xvfb did not start: $(tail -n 3 "$xvfb_dir/log")" >&2; exit 1; }
(
  while IFS= read -r variable; do export "${variable?}"; done < <(bash tests/pulse/pulse-server.sh env "$server_dir")
  "$build_dir/lx4-host" devices
  # Two devices and nothing selected: one press on the device bar selects the
  # first; the picture is taken once it has been opened.
  DISPLAY=$xvfb_display "$build_dir/lx4-host" editor "$build_dir/Tarnik Tendra LX-4 Input.vst3" \
    --seconds 4 --click 250,100@1.5 --png docs/editor.png --state-out "$work/editor.chunk" >"$work/editor.log"
)
grep -E '^editor\.(png|clicks_delivered)' "$work/editor.log"
if ! grep -qa lx4studio "$work/editor.chunk"; then
  echo "The press did not select the first LX-4 (state: $(strings "$work/editor.chunk" | tr '\n' ' '))" >&2
  exit 1
fi
stop_xvfb

echo "=== docs/drift.png"
# The settings of the README's drift table.
rate=48000 block=256 period=128 seconds=60
drifts=(-1000 -100 0 100 1000 2500)
"$build_dir/benchmarks/lx4_drift" --rate $rate --block $block --period $period --seconds $seconds \
  --drifts "$(IFS=,; echo "${drifts[*]}")" --csv "$work"
plots_fill=()
plots_trim=()
for ppm in "${drifts[@]}"; do
  label=$(printf '%+d ppm' "$ppm")
  [ "$ppm" -eq 0 ] && label="0 ppm"
  # The fill swings by a device period between blocks, so it is shown as
  # its running mean over one second of render calls (time, mean of fill -
  # target).
  awk -F, -v window=$(((rate + block / 2) / block)) 'NR > 1 {
      i = (NR - 2) % window; sum += $2 - $3 - ring[i]; ring[i] = $2 - $3
      n = NR - 1 < window ? NR - 1 : window; print $1 "," sum / n }' \
    "$work/drift_$ppm.csv" >"$work/fill_$ppm.csv"
  plots_fill+=("'$work/fill_$ppm.csv' using 1:2 with lines title '$label'")
  plots_trim+=("'$work/drift_$ppm.csv' using 1:(\$4*1e6) with lines title '$label'")
done
join() { local IFS=$'\x1f'; local text="$*"; echo "${text//$'\x1f'/, }"; }
gnuplot <<EOF
set terminal pngcairo size 960,720 font "DejaVu Sans,11" linewidth 1.5
set output "docs/drift.png"
set datafile separator ","
set key outside right top title "device drift"
set grid
set xrange [0:$seconds]
set multiplot layout 2,1 title "Rate correction against device clock drift (simulated: $rate Hz host, $block-frame blocks, $period-frame device periods)"
set ylabel "ring fill - target (frames, 1 s mean)"
unset xlabel
set format x ""
plot $(join "${plots_fill[@]}")
set ylabel "rateTrim (ppm)"
set xlabel "time (s)"
set format x "%g"
plot $(join "${plots_trim[@]}")
unset multiplot
EOF
echo "Pictures written: docs/editor.png docs/drift.png"

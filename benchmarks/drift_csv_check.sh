#!/usr/bin/env bash
# drift_csv_check.sh LX4_DRIFT
#
# lx4_drift --csv as scripts/make-pictures.sh reads it: one file per drift,
# the header time,fill,target,rateTrim, one row per render call in time order
# (about 187.5 a second at 48000 Hz and 256-frame blocks), the fill target of
# these settings (512) in every row, and the trim following a device 1000 ppm
# fast: positive and near 1000 ppm once settled.
set -u
drift=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$drift" --seconds 10 --rate 48000 --block 256 --period 128 --drifts 1000 --csv "$dir" >/dev/null || {
  echo "FAIL: lx4_drift exited with $?"
  exit 1
}
file="$dir/drift_1000.csv"
[ -f "$file" ] || { echo "FAIL: no $file"; ls "$dir"; exit 1; }
awk -F, '
  NR == 1 { if ($0 != "time,fill,target,rateTrim") { print "FAIL: header " $0; bad = 1 }; next }
  {
    rows++
    if (NF != 4) { print "FAIL: row " NR " has " NF " fields"; bad = 1 }
    if ($3 != 512) { print "FAIL: row " NR " target " $3; bad = 1 }
    if ($1 < last) { print "FAIL: row " NR " goes back in time"; bad = 1 }
    last = $1
    if ($1 >= 8) { trims++; trim += $4 }
  }
  END {
    if (rows < 1800 || rows > 1880) { print "FAIL: " rows " rows for 10 s"; bad = 1 }
    mean = trims ? trim / trims * 1e6 : 0
    if (mean < 900 || mean > 1100) { print "FAIL: mean rateTrim " mean " ppm from 8 s on"; bad = 1 }
    if (!bad) print "PASS: " rows " rows, target 512, mean rateTrim " mean " ppm from 8 s on"
    exit bad
  }' "$file"

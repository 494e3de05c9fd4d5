#!/usr/bin/env bash
# lx4-host.exe under Wine with a private PulseAudio server and virtual LX-4s:
# what a Windows user of the plug-in hears, through WASAPI as Wine offers it
# on top of PulseAudio.
#   host_tool_wine_e2e.sh CASE BUILD_DIR WINE_PREFIX SCRATCH_DIR
# CASE is one of:
#   info              the bundle as a host sees it
#   devices           the virtual LX-4 listed, by its description, and taken
#   tone-RATE         the tone arrives at its level and frequency at host rate
#                     RATE (44100, 48000, 96000)
#   chunk-second      two LX-4s and a chunk naming the second: the second's
#                     tone plays, and the chunk still names it afterwards
#   unplug-replug     the LX-4 removed while the host runs: the output falls
#                     silent; back under the same name: its tone plays again
#   service-restart   the PulseAudio server behind Wine's WASAPI stopped
#                     while the host runs, and started again with the LX-4
#                     under the same name and another tone: silence, then
#                     the new tone, with nothing done in the host
#   host-window       the host's Win32 editor window with a stand-in view
#                     (lx4_windows_host_window_tests.exe): presses, pictures,
#                     PNG files, its loop
#   editor-unplug     the editor's status line leaves "Receiving USB audio"
#                     when the LX-4 is removed
#   editor            the editor pressed on its device bar selects the next
#                     LX-4; skipped (77) while the plug-in offers no editor
#                     on Windows
# The Wine prefix must be started (tests/windows/wine-prefix.sh start); the
# cases with windows make one of their own on a private Xvfb.
# Exit status 0 pass, 1 fail, 77 skipped.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: $0 CASE BUILD_DIR WINE_PREFIX SCRATCH_DIR" >&2; exit 2; }
case_name=$1
build=$(cd "$2" && pwd)
prefix=$3
scratch=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host_exe="$build/lx4-host.exe"
bundle="$build/Tarnik Tendra LX-4 Input.vst3"

# The virtual LX-4's tone (tests/e2e/virtual-lx4.sh): 997 Hz, amplitude 0.5.
tone=997
second_tone=1499
peak_dbfs=-6.02
rms_dbfs=-9.03
# The plug-in trims its playback rate by up to 0.3 % to hold its buffer's
# fill, which moves the tone by up to 3 Hz at 997 Hz while it settles; the
# tone must be within 0.2 % (2 Hz at 997 Hz) once settled. WASAPI under Wine
# delivers 10 ms packets, late now and then on a busy machine; a late one
# raises the plug-in's target, and where it made the plug-in start again the
# fill's middle stands up to half that burst above the target, which the
# trim (then under 0.2 %) takes some seconds to drain. So the tone is
# measured after 6 s.
frequency_tolerance() { awk -v f="$1" 'BEGIN { printf "%.2f", f * 0.002 }'; }
level_tolerance=0.5

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "[$case_name] $*"; }

rm -rf "$scratch"
mkdir -p "$scratch"
pulse="$scratch/pulse"
pulse_started=0
cleanup() {
  if [ "$pulse_started" = 1 ]; then bash "$root/tests/pulse/pulse-server.sh" stop "$pulse" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

start_pulse() {
  # Stops by itself should this script die without its trap.
  export "$(bash "$root/tests/pulse/pulse-server.sh" start "$pulse" $$)"
  pulse_started=1
  note "PULSE_SERVER=$PULSE_SERVER"
}
add_lx4() { # NAME DESCRIPTION FREQ
  bash "$root/tests/e2e/virtual-lx4.sh" add "$pulse" "$1" "$2" 48000 "$3" >/dev/null
}
remove_lx4() { bash "$root/tests/e2e/virtual-lx4.sh" remove "$pulse" "$1" >/dev/null; }

# Runs lx4-host.exe in the prefix; standard output in $scratch/NAME.out,
# errors in NAME.err, the exit status in $status.
host() {
  local name=$1
  shift
  status=0
  bash "$here/wine-prefix.sh" run "$prefix" "$host_exe" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
  # Windows programs end their lines with CR LF.
  sed -i 's/\r$//' "$scratch/$name.out" "$scratch/$name.err"
}
item() { # FILE KEY: the value of one report line
  awk -v key="$2: " 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$1"
}
near() { # VALUE EXPECTED TOLERANCE
  awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN { exit !(v != "" && v != "none" && v != "-inf" && (v - e) <= t && (e - v) <= t) }'
}
expect_status() { # EXPECTED RUN_NAME
  if [ "$status" != "$1" ]; then
    fail "$2: exit status $status, expected $1; errors: $(cat "$scratch/$2.err")"
    return 1
  fi
}
expect_tone() { # REPORT FREQ WHAT
  local channel value
  for channel in 0 1; do
    value=$(item "$1" "output.channel[$channel].peak_dbfs")
    near "$value" "$peak_dbfs" "$level_tolerance" || fail "$3: channel $channel peak $value dBFS, expected $peak_dbfs"
    value=$(item "$1" "output.channel[$channel].rms_dbfs")
    near "$value" "$rms_dbfs" "$level_tolerance" || fail "$3: channel $channel RMS $value dBFS, expected $rms_dbfs"
    value=$(item "$1" "output.channel[$channel].frequency_hz")
    near "$value" "$2" "$(frequency_tolerance "$2")" || fail "$3: channel $channel at $value Hz, expected $2 Hz"
    value=$(item "$1" "output.channel[$channel].non_finite_samples")
    [ "$value" = 0 ] || fail "$3: channel $channel has $value NaN or infinite samples"
  done
}
expect_silence() { # REPORT WHAT
  local channel value
  for channel in 0 1; do
    value=$(item "$1" "output.channel[$channel].peak_dbfs")
    [ "$value" = "-inf" ] || fail "$2: channel $channel peaks at $value dBFS, expected silence"
  done
}
# The WASAPI identifier Wine gives the device listed under DESCRIPTION.
device_id() { # REPORT DESCRIPTION
  local index
  index=$(sed -n "s/^device\[\([0-9]*\)\]\.name: $2\$/\1/p" "$1" | head -n 1)
  [ -n "$index" ] && item "$1" "device[$index].id"
}
# Per 10 ms of a stereo 32-bit float WAV from lx4-host (58-byte header), its
# start in seconds and peak; od and awk read the samples.
wav_peaks() { # WAV RATE
  od -An -v -j 58 -f -w8 "$1" | awk -v rate="$2" '
    { for (i = 1; i <= 2; ++i) { v = $i < 0 ? -$i : $i; if (v > peak) peak = v } }
    ++frames % (rate / 100) == 0 { printf "%.2f %.6f\n", (frames - rate / 100) / rate, peak; peak = 0 }'
}

# The rightmost column with light pixels (text) in rows Y0 to Y1 of a PNG
# file of lx4-host.exe, whose encoder writes stored deflate blocks only.
text_right_edge() { # PNG Y0 Y1
  od -An -v -tu1 "$1" | awk -v y0="$2" -v y1="$3" '
    { for (i = 1; i <= NF; ++i) b[n++] = $i }
    END {
      width = b[16] * 16777216 + b[17] * 65536 + b[18] * 256 + b[19]
      p = 8 + 25 + 8 + 2 # signature, IHDR, IDAT length and type, zlib header
      do {
        last = b[p] % 2
        if (int(b[p] / 2) % 4 != 0) { print "compressed"; exit }
        length_ = b[p + 1] + 256 * b[p + 2]
        for (j = 0; j < length_; ++j) d[k++] = b[p + 5 + j]
        p += 5 + length_
      } while (!last)
      stride = 1 + 3 * width; right = -1
      for (y = y0; y <= y1; ++y)
        for (x = 0; x < width; ++x) {
          q = y * stride + 1 + 3 * x
          if (d[q] + d[q + 1] + d[q + 2] > 360 && x > right) right = x
        }
      print right
    }'
}

# Wine draws its windows on an X display: a private Xvfb, and a prefix of
# its own whose services start on that display.
use_private_display() {
  command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: no Xvfb (bash scripts/install-packages.sh windows)"; exit 77; }
  # shellcheck source=scripts/xvfb.sh
  source "$root/scripts/xvfb.sh"
  prefix="$scratch/wine-display"
  trap 'bash "$here/wine-prefix.sh" stop "$prefix"; stop_xvfb; cleanup' EXIT
  start_xvfb || { fail "Xvfb did not start: $(cat "$xvfb_dir/log")"; exit 1; }
  export DISPLAY="$xvfb_display"
  bash "$here/wine-prefix.sh" start "$prefix"
}

case "$case_name" in
  info)
    host info info "$bundle"
    if expect_status 0 info; then
      [ "$(item "$scratch/info.out" "class[0].name")" = "Tarnik Tendra LX-4 Input" ] ||
        fail "info: class[0] is not the plug-in: $(item "$scratch/info.out" "class[0].name")"
      [ "$(item "$scratch/info.out" "factory.vendor")" = "Quilbex" ] || fail "info: the factory's vendor is not Quilbex"
      grep -q "^module.binary: .*/Contents/x86_64-win/Tarnik Tendra LX-4 Input.vst3$" "$scratch/info.out" ||
        fail "info: the bundle's Windows binary was not the one loaded: $(item "$scratch/info.out" module.binary)"
    fi
    # Failures and wrong usage: a clear message and the exit status the
    # Linux tool gives.
    while IFS='|' read -r name expected message arguments; do
      # shellcheck disable=SC2086 # the arguments are words on purpose
      host "$name" $arguments
      expect_status "$expected" "$name" && { grep -qF -e "$message" "$scratch/$name.err" ||
        fail "$name: no \"$message\" in: $(cat "$scratch/$name.err")"; }
    done <<'CASES'
missing-bundle|1|cannot open plug-in|info No-Such-Plug-in.vst3
bad-rate|2|--rate must be a sample rate|run x --rate 0 --block 256 --seconds 1
no-command|2|unknown command 'play'|play
CASES
    host state-out-nowhere run "$bundle" --rate 48000 --block 256 --seconds 0.2 --state-out "$scratch/none/x.chunk"
    expect_status 1 state-out-nowhere && { grep -qF "cannot create '$scratch/none/x.chunk.tmp-" \
      "$scratch/state-out-nowhere.err" || fail "state-out-nowhere: $(cat "$scratch/state-out-nowhere.err")"; }
    ;;

  devices)
    start_pulse
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$tone"
    host devices devices
    if expect_status 0 devices; then
      cat "$scratch/devices.out"
      [ "$(item "$scratch/devices.out" service.backend)" = WASAPI ] || fail "devices: not listed through WASAPI"
      [ "$(item "$scratch/devices.out" devices.matching)" = 1 ] || fail "devices: the virtual LX-4 is not the one match"
      [ -n "$(device_id "$scratch/devices.out" "Tarnik Tendra LX-4 (virtual)")" ] ||
        fail "devices: no device listed as \"Tarnik Tendra LX-4 (virtual)\""
      grep -q '^plugin.status: one matching device' "$scratch/devices.out" || fail "devices: wrong status hint"
    fi
    # No server at all: the audio service cannot be reached.
    bash "$root/tests/pulse/pulse-server.sh" stop "$pulse" >/dev/null
    pulse_started=0
    host devices-no-server devices
    # WASAPI under Wine lists no capture device without a server rather
    # than failing: either answer is acceptable, a crash is not.
    if [ "$status" = 0 ]; then
      [ "$(item "$scratch/devices-no-server.out" devices.matching)" = 0 ] ||
        fail "devices without a server still lists an LX-4"
    else
      expect_status 1 devices-no-server
    fi
    ;;

  tone-44100 | tone-48000 | tone-96000)
    rate=${case_name#tone-}
    start_pulse
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$tone"
    block=256
    [ "$rate" = 96000 ] && block=1024
    host run run "$bundle" --rate "$rate" --block "$block" --seconds 9 --settle 6 --state-out "$scratch/after.chunk"
    if expect_status 0 run; then
      cat "$scratch/run.out"
      expect_tone "$scratch/run.out" "$tone" "tone at $rate Hz"
      grep -q "device" "$scratch/after.chunk" || fail "the chunk names no device"
    fi
    ;;

  chunk-second)
    start_pulse
    # A project saved with only the second LX-4 connected holds its choice.
    add_lx4 lx4second "Tarnik Tendra LX-4 Second" "$second_tone"
    host saved run "$bundle" --rate 48000 --block 256 --seconds 2 --state-out "$scratch/second.chunk"
    expect_status 0 saved || exit 1
    add_lx4 lx4first "Tarnik Tendra LX-4 First" "$tone"
    host devices devices
    expect_status 0 devices || exit 1
    second_id=$(device_id "$scratch/devices.out" "Tarnik Tendra LX-4 Second")
    [ -n "$second_id" ] || { fail "the second LX-4 is not listed"; exit 1; }
    grep -qF "$second_id" "$scratch/second.chunk" || fail "the saved chunk does not name the second LX-4 ($second_id)"
    [ "$(item "$scratch/devices.out" devices.matching)" = 2 ] || fail "two LX-4s are not both listed"

    # Two LX-4s and no choice: silence until one is chosen.
    host unchosen run "$bundle" --rate 48000 --block 256 --seconds 4 --settle 1
    expect_status 0 unchosen && expect_silence "$scratch/unchosen.out" "two LX-4s without a chunk"
    # The chunk naming the second: the second's tone.
    host chosen run "$bundle" --rate 48000 --block 256 --seconds 12 --settle 8 \
      --state-in "$scratch/second.chunk" --state-out "$scratch/after.chunk"
    if expect_status 0 chosen; then
      cat "$scratch/chosen.out"
      expect_tone "$scratch/chosen.out" "$second_tone" "two LX-4s, the chunk naming the second"
      grep -qF "$second_id" "$scratch/after.chunk" || fail "the chunk written afterwards does not name the second LX-4"
    fi
    ;;

  unplug-replug)
    start_pulse
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$tone"
    host devices-before devices
    expect_status 0 devices-before || exit 1
    rate=48000
    seconds=16
    started=$(date +%s.%N)
    host run run "$bundle" --rate "$rate" --block 256 --seconds "$seconds" --settle 12 --wav "$scratch/run.wav" &
    runner=$!
    since() { awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { printf "%.2f", a - b }'; }
    sleep 4
    removed=$(since)
    remove_lx4 lx4wine
    sleep 3
    added=$(since)
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$tone"
    wait "$runner" || true
    status=0
    [ -s "$scratch/run.out" ] || status=1
    note "removed at ${removed} s, back at ${added} s (from the launch; the run starts a little later)"
    if expect_status 0 run; then
      cat "$scratch/run.out"
      wav_peaks "$scratch/run.wav" "$rate" >"$scratch/peaks.txt"
      # The run's own clock starts up to about a second after the launch, so
      # "before the removal" is taken as up to a second before it.
      before=$(awk -v to="$removed" '$1 >= 1 && $1 < to - 1 && $2 > m { m = $2 } END { print m + 0 }' "$scratch/peaks.txt")
      near "$before" 0.5 0.05 || fail "before the removal the tone's peak is $before, expected 0.5"
      # The longest silent stretch (exact zeros) and where it begins.
      read -r quiet_from quiet_seconds < <(awk '
        $2 == 0 { if (start == "") start = $1; len = $1 - start + 0.01; if (len > best) { best = len; from = start } }
        $2 != 0 { start = "" }
        END { printf "%s %.2f\n", from == "" ? "none" : from, best }' "$scratch/peaks.txt")
      note "silent for ${quiet_seconds} s from ${quiet_from} s"
      awk -v q="$quiet_seconds" 'BEGIN { exit !(q >= 1.5) }' ||
        fail "the output did not fall silent for 1.5 s after the removal (longest silence ${quiet_seconds} s)"
      awk -v f="$quiet_from" -v r="$removed" 'BEGIN { exit !(f != "none" && f >= r - 1.2 && f <= r + 1) }' ||
        fail "the silence began at ${quiet_from} s, not within a second of the removal at ${removed} s"
      expect_tone "$scratch/run.out" "$tone" "back under the same name"
    fi
    # Back under the same name, the device has the same WASAPI identifier
    # (Wine derives it from the PulseAudio source's name), which is what
    # lets the plug-in open it again.
    host devices-after devices
    if expect_status 0 devices-after; then
      before_id=$(device_id "$scratch/devices-before.out" "Tarnik Tendra LX-4 (virtual)")
      after_id=$(device_id "$scratch/devices-after.out" "Tarnik Tendra LX-4 (virtual)")
      if [ -z "$before_id" ] || [ "$before_id" != "$after_id" ]; then
        fail "the device came back as '$after_id', not as '$before_id'"
      fi
    fi
    ;;

  service-restart)
    # What Wine shows of an audio service that restarts: its WASAPI keeps
    # listing the endpoints it listed first, and reports neither a failed
    # listing nor AUDCLNT_E_SERVICE_NOT_RUNNING; the open stream fails
    # (AUDCLNT_E_DEVICE_INVALIDATED), and opening fails with E_FAIL until
    # winepulse reaches the server again. So the plug-in closes the stream,
    # shows "Cannot open LX-4" while the server is away, and opens the same
    # identifier again once it is back. About 20 s.
    start_pulse
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$tone"
    rate=48000
    started=$(date +%s.%N)
    host run run "$bundle" --rate "$rate" --block 256 --seconds 16 --settle 12 --wav "$scratch/run.wav" &
    runner=$!
    since() { awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { printf "%.2f", a - b }'; }
    sleep 4
    stopped=$(since)
    bash "$root/tests/pulse/pulse-server.sh" stop "$pulse" >/dev/null
    sleep 2
    start_pulse >/dev/null
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$second_tone"
    back=$(since)
    wait "$runner" || true
    status=0
    [ -s "$scratch/run.out" ] || status=1
    note "server stopped at ${stopped} s, back with the LX-4 at ${back} s (from the launch; the run starts a little later)"
    if expect_status 0 run; then
      cat "$scratch/run.out"
      wav_peaks "$scratch/run.wav" "$rate" >"$scratch/peaks.txt"
      # The first 10 ms of sound after the longest silence, which must begin
      # within about a second of the stop (the run's clock starts up to a
      # second after the launch).
      read -r quiet_from quiet_seconds sound_again < <(awk '
        $2 == 0 { if (start == "") start = $1; len = $1 - start + 0.01; if (len > best) { best = len; from = start; again = "" } }
        $2 != 0 { if (start != "" && again == "" && from == start) again = $1; start = "" }
        END { printf "%s %.2f %s\n", from == "" ? "none" : from, best, again == "" ? "none" : again }' "$scratch/peaks.txt")
      note "silent for ${quiet_seconds} s from ${quiet_from} s; sound again at ${sound_again} s"
      awk -v f="$quiet_from" -v s="$stopped" 'BEGIN { exit !(f != "none" && f >= s - 1.2 && f <= s + 1) }' ||
        fail "the silence began at ${quiet_from} s, not within a second of the server's stop at ${stopped} s"
      awk -v a="$sound_again" -v b="$back" 'BEGIN { exit !(a != "none" && a <= b + 3) }' ||
        fail "the sound came back at ${sound_again} s, not within 3 s of the server and the LX-4 at ${back} s"
      expect_tone "$scratch/run.out" "$second_tone" "after the server's restart"
    fi
    ;;

  host-window)
    use_private_display
    program="$build/tests/windows/lx4_windows_host_window_tests.exe"
    status=0
    bash "$here/wine-prefix.sh" run "$prefix" "$program" || status=$?
    [ "$status" = 0 ] || fail "the host window's tests failed (exit status $status)"
    ;;

  editor-unplug)
    # The status line says what happened: its text, as wide as it is, moves
    # its right edge. "Receiving USB audio" ends well left of where the
    # status after a removal does: "Selected LX-4 unavailable" where the
    # device leaves the list (Windows), "Cannot open LX-4. Check input
    # permission." under Wine, which keeps listing a removed device for the
    # rest of the process and fails to open it.
    use_private_display
    start_pulse
    add_lx4 lx4wine "Tarnik Tendra LX-4 (virtual)" "$tone"
    host receiving editor "$bundle" --seconds 3 --png "$scratch/receiving.png"
    expect_status 0 receiving || exit 1
    host unplugged editor "$bundle" --seconds 9 --png "$scratch/unplugged.png" &
    runner=$!
    sleep 4
    remove_lx4 lx4wine
    wait "$runner" || true
    status=0
    [ -s "$scratch/unplugged.out" ] || status=1
    expect_status 0 unplugged || exit 1
    # The status line's rows (the editor's layout: title, status, bar).
    receiving=$(text_right_edge "$scratch/receiving.png" 42 68)
    unplugged=$(text_right_edge "$scratch/unplugged.png" 42 68)
    note "status text ends at x $receiving receiving, at x $unplugged unplugged"
    awk -v r="$receiving" 'BEGIN { exit !(r > 100 && r < 230) }' ||
      fail "the status line of the receiving editor is not \"Receiving USB audio\" (text ends at x $receiving)"
    awk -v r="$receiving" -v u="$unplugged" 'BEGIN { exit !(u >= r + 25) }' ||
      fail "after the removal the status line did not change to a longer text (it ends at x $unplugged, receiving at x $receiving)"
    ;;

  editor)
    use_private_display
    start_pulse
    add_lx4 lx4first "Tarnik Tendra LX-4 First" "$tone"
    add_lx4 lx4second "Tarnik Tendra LX-4 Second" "$second_tone"
    host devices devices
    expect_status 0 devices || exit 1
    first_id=$(device_id "$scratch/devices.out" "Tarnik Tendra LX-4 First")
    second_id=$(device_id "$scratch/devices.out" "Tarnik Tendra LX-4 Second")
    if [ -z "$first_id" ] || [ -z "$second_id" ]; then fail "two LX-4s are not both listed"; exit 1; fi
    # Which LX-4 a press selects first depends on the order WASAPI lists
    # them in, which under Wine can differ from one process to the next;
    # what holds is that a press moves the selection to the other one.
    # Nothing chosen at first (two LX-4s): a press selects one of them.
    host editor editor "$bundle" --seconds 3 --click 250,100@1.5 --png "$scratch/editor.png" \
      --state-out "$scratch/first.chunk"
    if [ "$status" = 1 ] && grep -q "the plug-in offers no editor" "$scratch/editor.err"; then
      echo "SKIP: the plug-in offers no editor on Windows yet ($(cat "$scratch/editor.err"))"
      exit 77
    fi
    expect_status 0 editor || exit 1
    cat "$scratch/editor.out"
    [ "$(item "$scratch/editor.out" editor.clicks_delivered)" = 1 ] || fail "the press on the device bar was not delivered"
    [ "$(head -c 8 "$scratch/editor.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
      fail "the picture is not a PNG file"
    width=$(od -An -j 16 -N 4 -tu1 "$scratch/editor.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    [ "$width" = "$(item "$scratch/editor.out" editor.width)" ] || fail "the picture is $width pixels wide, not the editor's width"
    if grep -qF "$first_id" "$scratch/first.chunk"; then
      chosen=$first_id next=$second_id
    elif grep -qF "$second_id" "$scratch/first.chunk"; then
      chosen=$second_id next=$first_id
    else
      fail "after a press on the device bar the chunk names neither LX-4"
      exit 1
    fi
    # The project reopened with that choice: a press selects the next LX-4.
    host editor-next editor "$bundle" --state-in "$scratch/first.chunk" --seconds 3 --click 250,100@1.5 \
      --png "$scratch/editor-next.png" --state-out "$scratch/next.chunk"
    if expect_status 0 editor-next; then
      grep -qF "$next" "$scratch/next.chunk" || fail "a press on the device bar did not select the next LX-4 ($next)"
      ! grep -qF "$chosen" "$scratch/next.chunk" || fail "after the press the chunk still names $chosen"
    fi
    ;;

  *)
    echo "unknown case '$case_name'" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$case_name: $failures check(s) failed; the host's files are in $scratch" >&2
  exit 1
fi
note "passed"

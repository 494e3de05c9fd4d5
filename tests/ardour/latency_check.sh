#!/usr/bin/env bash
# latency_check.sh BUNDLE
#
# Whether a real host lines up what it records through the plug-in with its
# timeline once the plug-in tells its latency (report-latency = yes). A
# private PulseAudio server with a virtual LX-4 for clicks (a null sink, the
# bus, and a source over its monitor named as an LX-4), lx4_click playing a
# step into the bus twice a second and noting on the monotonic clock when
# each step reaches a client of the server, and a headless Ardour 7 session
# (ardour7-lua, Ardour's PulseAudio backend, 48 kHz, latency_check.lua)
# with the plug-in alone on a track whose outputs a second track records.
# For each of report-latency = no and yes (with latency = low):
#   - Ardour reads the plug-in's latency as the figure the plug-in reports
#     (0 without report-latency; with it, the held target's delay:
#     benchmarks' latency table and README), before and after recording;
#   - each step in the recorded region stands where the session's timeline
#     was when the step reached the server's client, Ardour's timeline
#     mapped to the monotonic clock by the transport position's moves; with
#     report-latency = yes, within 1 ms (the mean, and 9 steps in 10), and
#     without it later by the plug-in's delay;
#   - Ardour printed no [ERROR]/[FATAL] line and no warning about the
#     plug-in, did not crash and did not hang.
# lx4_click is taken from the build folder that holds BUNDLE
# (BUILD/tests/lx4_click), or from LX4_CLICK_TOOL.
#
# Headless, non-interactive, no network; needs ardour, pulseaudio,
# pulseaudio-utils and python3. Temp files are removed at exit (KEEP_TMP=1
# keeps them). Exit status 0 only if every check passed.
set -u

here=$(cd "$(dirname "$0")" && pwd -P)
. "$here/common.sh"

RATE=48000
DEVICE=lx4click
# Steps are looked for this far from where the timeline puts them.
SEARCH_MS=60
TOLERANCE_MS=1.0

check_start latency_check "$@"
click_tool=${LX4_CLICK_TOOL:-$(dirname "$bundle")/tests/lx4_click}
require_tools "$SCANNER" "$LUA_TOOL" "$click_tool"
require_python
make_temp
# The server at the priority desktops give it: the check is timing.
LX4_PULSE_HIGH_PRIORITY=yes start_pulse
index_bundle

pactl_load() {
	local out
	if out=$("${run_env[@]}" pactl load-module "$@" 2>&1); then
		return 0
	fi
	bad "pactl load-module $*: $out"
	finish
}
# The bus runs at 40000 Hz: PulseAudio's null sink times its blocks in whole
# microseconds, and at the 0.73 ms that latency = low asks for, 44100 Hz
# blocks run some 0.15 % fast, in bursts; 29 frames at 40000 Hz last 725 us.
pactl_load module-null-sink "sink_name=${DEVICE}_bus" format=float32le rate=40000 channels=2 \
	channel_map=front-left,front-right
pactl_load module-remap-source "master=${DEVICE}_bus.monitor" "source_name=$DEVICE" \
	"source_properties=\"device.description='Tarnik Tendra LX-4 (click)'\""
ok "virtual LX-4 for clicks: bus ${DEVICE}_bus, source $DEVICE"

# The delay the plug-in reports for Ardour's 1024-sample blocks at 48 kHz with
# report-latency = yes and latency = low, before any stream was measured: a
# fill of what a block reads (941 frames of the 44.1 kHz stream), 256 frames
# of delivery, the kernel's span (2) and 16, and a fortieth of that: 1245
# frames, less half a frame of phase, at 48 kHz.
expect_low_figure=$("$PY" -c 'n = 941 + 256 + 2 + 16; print(round((n + n // 40 - 0.5) * 48000 / 44100))')

# One session: clicks meanwhile, the session with the given settings, then
# the recorded steps against the timeline. Sets offsets_ms (mean) for the run.
run_session() { # LABEL EXPECTED_FIGURE SETTING...
	local label=$1 figure=$2
	shift 2
	local sess="$tmp/session-$label" log="$tmp/session-$label.log"
	local clicks="$tmp/clicks-$label.txt" times="$tmp/times-$label.txt" region="$tmp/region-$label.txt"
	"${run_env[@]}" "$click_tool" "${DEVICE}_bus" "$DEVICE" 40 "$clicks" >"$tmp/click-$label.log" 2>&1 &
	local click_pid=$!
	local saved_env=("${run_env[@]}")
	run_env+=("$@")
	run_lua "$log" LATENCY-CHECK "$here/latency_check.lua" "$sess" "$EXPECT_NAME" "$figure" "$times" "$region"
	run_env=("${saved_env[@]}")
	check_lua_log "$log" LATENCY-CHECK "$label"
	if ! wait "$click_pid"; then
		bad "$label: lx4_click: $(cat "$tmp/click-$label.log")"
		return
	fi
	ok "$label: lx4_click: $(tail -n 1 "$tmp/click-$label.log")"
	[ -s "$region" ] && [ -s "$times" ] || { bad "$label: no recorded region to look at"; return; }
	local analysis
	if ! analysis=$("$PY" - "$clicks" "$times" "$region" "$RATE" "$SEARCH_MS" <<'EOF'
import struct, sys

clicks_path, times_path, region_path, rate, search_ms = sys.argv[1:6]
rate, search_ms = int(rate), float(search_ms)

# Ardour's timeline against the monotonic clock: a straight line through
# the moves of the transport position seen while recording. Ardour moves
# the position once it has processed a cycle, to where the next begins: a
# move to X seen at a time says that the cycle from X less a block was
# processed then.
moves = [tuple(map(int, line.split())) for line in open(times_path) if line.strip()]
steps = sorted(b[1] - a[1] for a, b in zip(moves, moves[1:]))
block = steps[len(steps) // 2]
moves = [(t, x - block) for t, x in moves]
n = len(moves)
mt = sum(m[0] for m in moves) / n
mp = sum(m[1] for m in moves) / n
slope = sum((m[0] - mt) * (m[1] - mp) for m in moves) / sum((m[0] - mt) ** 2 for m in moves)
residuals = [m[1] - (mp + slope * (m[0] - mt)) for m in moves]
def timeline(micros):
    return mp + slope * (micros - mt)

position, start, path = open(region_path).read().split(' ', 2)
position, start, path = int(position), int(start), path.strip()

# A WAV file of 32-bit float or 16/24/32-bit integer samples, first channel.
def samples(path):
    data = open(path, 'rb').read()
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', 'not a WAV file'
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[at + 8:at + 24])
        elif tag == b'data':
            body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, channels, _, _, align, bits = fmt
    if tag == 0xFFFE:
        tag = struct.unpack('<H', data[data.index(b'fmt ') + 32:data.index(b'fmt ') + 34])[0]
    step = align
    if tag == 3 and bits == 32:
        return [struct.unpack_from('<f', body, i)[0] for i in range(0, len(body) - 3, step)]
    scale = float(1 << (bits - 1))
    width = bits // 8
    return [int.from_bytes(body[i:i + width], 'little', signed=True) / scale
            for i in range(0, len(body) - width + 1, step)]

audio = samples(path)
offsets = []
for line in open(clicks_path):
    click, arrival = map(int, line.split())
    expected = timeline(arrival) - position + start  # the step's place in the file
    if expected < start + rate * 0.1 or expected > start + len(audio) - rate * 0.1:
        continue
    lo = max(1, int(expected - search_ms * rate / 1000))
    hi = min(len(audio) - 1, int(expected + search_ms * rate / 1000))
    found = None
    for i in range(lo, hi):
        if audio[i - 1] < 0.35 <= audio[i]:
            found = i - 1 + (0.35 - audio[i - 1]) / (audio[i] - audio[i - 1])
            break
    if found is None:
        continue
    offsets.append((found - expected) * 1000.0 / rate)

if not offsets:
    print('NONE fit over %d moves; no step found near its place' % n)
    sys.exit(1)
offsets.sort()
mean = sum(offsets) / len(offsets)
within = sum(1 for o in offsets if abs(o) <= 1.0)
print('%.3f %d %d %.3f %.3f %.1f %.0f' % (mean, len(offsets), within, offsets[0], offsets[-1],
      max(abs(r) for r in residuals), (slope * 1e6 / rate - 1) * 1e6))
EOF
	); then
		bad "$label: the recorded steps could not be placed: $analysis"
		return
	fi
	local mean count within lowest highest residual ppm
	read -r mean count within lowest highest residual ppm <<<"$analysis"
	echo "  info: $label: $count steps recorded, the step late by $mean ms on the mean ($lowest to $highest);" \
		"timeline fit within $residual samples, its clock $ppm ppm off the monotonic one"
	offsets_ms=$mean
	[ "$count" -ge 10 ] && ok "$label: $count steps found in the recording" ||
		bad "$label: only $count steps found in the recording"
	steps_within=$within
	steps_count=$count
}

run_session no-report 0
late_without=${offsets_ms:-}
run_session report "$expect_low_figure" LX4_REPORT_LATENCY=yes LX4_LATENCY=low
late_with=${offsets_ms:-}

if [ -n "$late_with" ]; then
	if "$PY" -c "import sys; sys.exit(0 if abs($late_with) <= $TOLERANCE_MS else 1)"; then
		ok "with report-latency, the recorded steps stand where the timeline was when they arrived: $late_with ms on the mean (within $TOLERANCE_MS ms)"
	else
		bad "with report-latency, the recorded steps stand $late_with ms off the timeline (more than $TOLERANCE_MS ms)"
	fi
	if [ $((steps_within * 10)) -ge $((steps_count * 9)) ]; then
		ok "with report-latency, $steps_within of $steps_count steps within 1 ms"
	else
		bad "with report-latency, only $steps_within of $steps_count steps within 1 ms"
	fi
fi
if [ -n "$late_without" ]; then
	if "$PY" -c "import sys; sys.exit(0 if $late_without > 2.0 else 1)"; then
		ok "without report-latency, the recorded steps come late by the plug-in's delay: $late_without ms"
	else
		bad "without report-latency, the steps are not late by the plug-in's delay: $late_without ms"
	fi
fi

finish

#!/usr/bin/env bash
# A virtual Tarnik Tendra LX-4 that streams continuously, on a private
# PulseAudio server started with tests/pulse/pulse-server.sh. For tests and
# demonstrations that need the plug-in to hear a device.
#
#   virtual-lx4.sh add DIR NAME DESCRIPTION [RATE] [FREQ]
#       Adds a capture device whose id (PulseAudio source name) is NAME and
#       whose name (device.description) is DESCRIPTION, streaming stereo
#       float32 at RATE Hz (48000) a sine of FREQ Hz (997) with amplitude 0.5
#       (-6.02 dBFS peak) on both channels. Waits until the device delivers
#       audio in small blocks, then prints NAME.
#   virtual-lx4.sh remove DIR NAME
#       Removes the device, as if it were unplugged: its capture source goes
#       first, so a stream on it ends at once.
#
# DIR is a server started with pulse-server.sh: the loopback below plays into
# its null sink "null".
#
# How it is built (four modules, all named after NAME):
#   module-null-sink   sink NAME_bus, RATE Hz, stereo float32
#   module-sine        plays the sine into NAME_bus
#   module-remap-source  source NAME over NAME_bus.monitor, with DESCRIPTION:
#                      the device the plug-in sees
#   module-loopback    reads NAME_bus.monitor with 20 ms latency into the
#                      server's own null sink, so the bus always runs in
#                      small blocks
# Why not pulse-server.sh add-lx4 (module-sine-source): that source has a
# fixed latency of 2 s and posts its sine in 2-second blocks. A record
# stream on it, whatever latency it asks for, gets one burst every 2 s and
# nothing in between (with the plug-in's stream settings 60000 to 70000 of
# each block's 88200 frames at 44100 Hz, the rest dropped). The plug-in
# closes and reopens a stream that has delivered nothing for 750 ms, so on
# such a source it reopens about every 2.3 s and plays a fraction of a
# second of each burst, in any host. add-lx4 is fine for tests that only
# list devices. A null sink also starts in 2-second blocks
# until a client asks for less, which the loopback does; "add" waits until
# the bus runs in small blocks, so a client that connects later gets audio
# at once. The device's clock runs about 0.02 % fast (measured: 44108
# frames a second where 44100 are due), as a real device's crystal may.
#
# Exit status: 0 success, 1 failure (with a message on standard error), 2
# wrong usage.
set -euo pipefail

usage_end="# How it is built"
. "$(dirname "$0")/../pulse/server-common.sh"
ready_timeout=$(seconds_setting LX4_VIRTUAL_READY_TIMEOUT 10)

set_name() {
  name=$1
  check_name "$name"
  bus=${name}_bus
}

require_answering() {
  [ -S "$socket" ] || fail "no server socket at $socket (run: pulse-server.sh start $dir)"
  client pactl info >/dev/null 2>&1 || fail "the server in $dir does not answer"
}

load() {
  local output
  output=$(client pactl load-module "$@" 2>&1) || {
    echo "pactl load-module $*: $output" >&2
    return 1
  }
  [[ "$output" =~ ^[0-9]+$ ]] || {
    echo "pactl load-module $* printed '$output' instead of a module index" >&2
    return 1
  }
}

# Indices of the modules of device $name, in the order they are unloaded:
# the capture source, the loopback, the sine, the bus.
device_modules() {
  client pactl list short modules | awk -F'\t' -v bus="$bus" '
    {
      n = split($3, words, " ")
      for (i = 1; i <= n; i++) {
        w = words[i]
        if ($2 == "module-remap-source" && w == "master=" bus ".monitor") rank[$1] = 1
        if ($2 == "module-loopback" && w == "source=" bus ".monitor") rank[$1] = 2
        if ($2 == "module-sine" && w == "sink=" bus) rank[$1] = 3
        if ($2 == "module-null-sink" && w == "sink_name=" bus) rank[$1] = 4
      }
    }
    END { for (index_ in rank) print rank[index_], index_ }' | sort -n | awk '{ print $2 }'
}

unload_device() {
  local index
  for index in $(device_modules); do
    # A module may already have gone with the one it depended on.
    client pactl unload-module "$index" >/dev/null 2>&1 || true
  done
}

# A null sink renders in blocks of its requested latency, but only adopts a
# new one after the block it is in, up to 2 s. Resuming it from suspension
# makes it start afresh with the latency the loopback asks for.
suspend_and_resume_bus() {
  client pactl suspend-sink "$bus" 1 && client pactl suspend-sink "$bus" 0
}

# How far ahead the bus has rendered, in microseconds ("Latency: N usec").
bus_latency() {
  client pactl list sinks | awk -v name="$bus" '
    /^Sink #/ { in_sink = 0 }
    $1 == "Name:" { in_sink = ($2 == name) }
    in_sink && $1 == "Latency:" { print $2; exit }'
}

cmd_add() {
  [ $# -ge 3 ] && [ $# -le 5 ] || usage
  set_dir "$1"
  set_name "$2"
  local description=$3 rate=${4:-48000} frequency=${5:-997}
  check_device "$name" "$description" "$rate" "$frequency"
  require_answering
  [ -z "$(device_modules)" ] || fail "a virtual device named '$name' exists already"

  if ! {
    load module-null-sink "sink_name=$bus" format=float32le "rate=$rate" channels=2 \
      channel_map=front-left,front-right \
      "sink_properties='device.description=\"Bus of virtual LX-4 $name\"'" &&
      load module-loopback "source=$bus.monitor" sink=null latency_msec=20 \
        source_dont_move=true sink_dont_move=true &&
      suspend_and_resume_bus &&
      load module-sine "sink=$bus" "frequency=$frequency" &&
      load module-remap-source "master=$bus.monitor" "source_name=$name" \
        "$source_properties"
  }; then
    unload_device
    fail "cannot create the virtual device '$name'"
  fi

  if ! shows_description "$name" "$description"; then
    unload_device
    fail "the description did not come out as given; the device is removed again"
  fi

  local i latency
  for ((i = 0; i < ready_timeout * 20; i++)); do
    latency=$(bus_latency)
    if [[ "$latency" =~ ^[0-9]+$ ]] && [ "$latency" -lt 100000 ]; then
      echo "$name"
      return 0
    fi
    sleep 0.05
  done
  unload_device
  fail "bus $bus still renders ${latency:-?} usec ahead after ${ready_timeout}s (removed again)"
}

cmd_remove() {
  [ $# -eq 2 ] || usage
  set_dir "$1"
  set_name "$2"
  require_answering
  [ -n "$(device_modules)" ] || fail "no virtual device named '$name'"
  unload_device
  [ -z "$(device_modules)" ] || fail "could not remove every module of '$name'"
}

run_command "$@"

#!/usr/bin/env bash
# A private PipeWire server, reached as most Linux desktops reach it: through
# PipeWire's PulseAudio server (pipewire-pulse), with WirePlumber linking the
# streams. For tests of the plug-in on PipeWire, with virtual Tarnik Tendra
# LX-4 capture devices. Works as root, without D-Bus, without X and without
# a sound card, and keeps all of its state in DIR: clients reach it exactly as
# they reach the server of tests/pulse/pulse-server.sh.
#
#   pipewire-server.sh start DIR [OWNER_PID]
#       Starts pipewire, wireplumber and pipewire-pulse (installs them through
#       apt when missing) and waits until the PulseAudio server answers and
#       WirePlumber is ready to link streams. Prints one line on standard
#       output, the value to put in the environment of a client:
#           PULSE_SERVER=unix:DIR/native
#       DIR is created; it must be a path without whitespace, short enough for
#       Unix socket paths. With OWNER_PID, the server is stopped as soon as
#       that process has gone. Starting a server that is already running in
#       DIR just prints the line again. The graph runs at LX4_PIPEWIRE_RATE
#       Hz (48000), and so do the virtual devices. LX4_PIPEWIRE_PULSE_MINIMUM
#       (FRAMES/RATE) sets the least the PulseAudio server hands a client at
#       a time (pulse.min.req, .frag and .quantum; by default 256/48000).
#   pipewire-server.sh add-lx4 DIR NAME DESCRIPTION [FREQ]
#       Adds a virtual capture device whose id (source name) is NAME and whose
#       name (device.description) is DESCRIPTION (spaces allowed, quotes and
#       backslashes not), streaming stereo float32 at the graph's rate
#       (48000 Hz) a sine of FREQ Hz (997) with amplitude 0.5 (-6.02 dBFS peak)
#       on both channels. Waits until the tone can be recorded from it, then
#       prints NAME.
#   pipewire-server.sh remove DIR NAME
#       Removes the device, as if it were unplugged: its capture source goes
#       first, so a stream on it ends at once.
#   pipewire-server.sh force-quantum DIR Q
#       Makes the graph run cycles of Q frames (clock.force-quantum in the
#       "settings" metadata), as a desktop under load or with a large buffer
#       setting does; 0 gives the choice back to the streams.
#   pipewire-server.sh stop DIR
#       Stops every process of the server, the tone clients first (TERM, then
#       KILL after 5 s). Succeeds when no server was running.
#   pipewire-server.sh env DIR
#       Prints the environment a client of the server may use, one NAME=VALUE
#       a line: PULSE_SERVER, PULSE_CLIENTCONFIG and PULSE_COOKIE as for
#       pulse-server.sh, and PIPEWIRE_RUNTIME_DIR for PipeWire's own tools
#       (pw-top, pw-metadata).
#
# A virtual device is built as PipeWire's PulseAudio server allows (it has no
# module-sine): a null sink NAME_bus, a tone client (pacat playing a sine
# into NAME_bus) and module-remap-source NAME over NAME_bus.monitor with
# DESCRIPTION. The graph runs at 48000 Hz (LX4_PIPEWIRE_RATE when the server
# was started); a stream at another rate is resampled by PipeWire.
#
# Files in DIR: native (the PulseAudio socket), client.conf, cookie,
# xdg-runtime (PipeWire's socket), config (the servers' configuration, written
# here), state, home, runtime, and per process a .pid and a .log file.
# Exit status: 0 success, 1 failure (with a message on standard error), 2
# wrong usage.
set -euo pipefail

usage_end="# A virtual device is built"
. "$(dirname "$0")/../pulse/server-common.sh"
self=$(cd "$(dirname "$0")" && pwd)/$program
start_timeout=$(seconds_setting LX4_PIPEWIRE_START_TIMEOUT 15)
ready_timeout=$(seconds_setting LX4_VIRTUAL_READY_TIMEOUT 10)
stop_timeout=5
# The graph's rate, kept in DIR/graph-rate by start for the other commands.
graph_rate=48000
read_graph_rate() {
  [ -r "$dir/graph-rate" ] && graph_rate=$(cat "$dir/graph-rate")
  return 0
}
daemons=(pipewire wireplumber pipewire-pulse)

# Every process this script starts carries this variable, so that a pid in a
# file is only ever taken for ours while it still is.
marker() {
  echo "LX4_PIPEWIRE_DIR=$dir"
}

is_ours() {
  is_alive "$1" && tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "$(marker)"
}

# The pid in file $1 if that process is still ours.
pid_from() {
  pid_in "$1" is_ours
}

watchdog_tag() {
  echo "lx4-pipewire-watchdog:$dir"
}

# The arguments of env for the processes started here: everything in DIR, no
# D-Bus (the system bus address too names a socket that does not exist).
server_environment() {
  server_environment=(-u PULSE_SERVER -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR "${private_environment[@]}"
    XDG_STATE_HOME="$dir/state" PULSE_RUNTIME_PATH="$dir/xdg-runtime/pulse"
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-system-bus" "$(marker)")
}

answers() {
  client pactl info 2>/dev/null | grep -q '^Server Name: .*PipeWire'
}

pipewire_answers() {
  client pw-cli info 0 >/dev/null 2>&1
}

# WirePlumber publishes the "default" metadata once its policy runs; until
# then nothing links a new stream.
policy_ready() {
  client pw-metadata -n default 2>/dev/null | grep -q 'Found "default" metadata'
}

require_running() {
  [ -n "$(pid_from "$dir/pipewire.pid")" ] && [ -n "$(pid_from "$dir/pipewire-pulse.pid")" ] ||
    fail "no server running in $dir (run: $program start $dir)"
}

write_configuration() {
  # PipeWire's PulseAudio server hands its clients no less than this at a
  # time (its default 256/48000: 5.3 ms), whatever the graph's cycle.
  local pulse_minimum=""
  if [ -n "${LX4_PIPEWIRE_PULSE_MINIMUM:-}" ]; then
    [[ "$LX4_PIPEWIRE_PULSE_MINIMUM" =~ ^[1-9][0-9]*/[1-9][0-9]*$ ]] ||
      fail "LX4_PIPEWIRE_PULSE_MINIMUM must be FRAMES/RATE, as 128/48000: '$LX4_PIPEWIRE_PULSE_MINIMUM'"
    local m=$LX4_PIPEWIRE_PULSE_MINIMUM
    pulse_minimum=" pulse.min.req = $m pulse.min.frag = $m pulse.min.quantum = $m"
  fi
  mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/pipewire/pipewire-pulse.conf.d" \
    "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d"
  cat >"$dir/config/pipewire/pipewire.conf.d/50-lx4-test.conf" <<EOF
# Written by pipewire-server.sh: no D-Bus; the graph's rate.
context.properties = {
  support.dbus = false
  default.clock.rate = $graph_rate
  default.clock.allowed-rates = [ $graph_rate ]
}
EOF
  cat >"$dir/config/pipewire/pipewire-pulse.conf.d/50-lx4-test.conf" <<EOF
# Written by pipewire-server.sh: no D-Bus; the socket where the clients of
# pulse-server.sh look for it.
context.properties = { support.dbus = false }
pulse.properties = { server.address = [ "unix:$socket" ]$pulse_minimum }
EOF
  # These replace WirePlumber's files of the same names: no device monitors
  # (ALSA, V4L2, libcamera, Bluetooth), no access portal, nothing that needs
  # D-Bus. The policy (policy.lua.d) stays as shipped: it links the streams.
  cat >"$dir/config/wireplumber/main.lua.d/90-enable-all.lua" <<EOF
-- Written by pipewire-server.sh: the "default" metadata and nothing else.
load_module("metadata")
EOF
  cat >"$dir/config/wireplumber/bluetooth.lua.d/90-enable-all.lua" <<EOF
-- Written by pipewire-server.sh: no Bluetooth.
EOF
  write_client_conf
  # PipeWire ignores the cookie; a client only wants one to read.
  [ -s "$dir/cookie" ] || head -c 256 /dev/urandom >"$dir/cookie"
}

stop_tones() {
  local file pid
  for file in "$dir"/tone-*.pid; do
    [ -e "$file" ] || continue
    pid=$(pid_from "$file")
    if [ -n "$pid" ]; then
      stop_process "$pid" is_ours || note "tone client $pid does not exit"
    fi
    rm -f "$file"
  done
}

stop_daemons() {
  local index pid failed=0
  for ((index = ${#daemons[@]} - 1; index >= 0; index--)); do
    pid=$(pid_from "$dir/${daemons[index]}.pid")
    if [ -n "$pid" ]; then
      stop_process "$pid" is_ours || { note "${daemons[index]} $pid does not exit"; failed=1; }
    fi
    rm -f "$dir/${daemons[index]}.pid"
  done
  rm -f "$socket"
  return "$failed"
}

cmd_stop() {
  [ $# -eq 1 ] || usage
  set_dir "$1"
  stop_watchdog "$(watchdog_tag)"
  stop_tones
  stop_daemons || fail "the server in $dir does not exit"
}

# start_daemon NAME: starts it in the background, its pid in DIR/NAME.pid.
start_daemon() {
  server_environment
  (exec env "${server_environment[@]}" "$1") </dev/null >"$dir/$1.log" 2>&1 &
  echo $! >"$dir/$1.pid"
}

# During start-up: ends the script when a daemon started so far has exited.
check_started_daemons() {
  local name log
  for name in "${daemons[@]}"; do
    if [ -e "$dir/$name.pid" ] && [ -z "$(pid_from "$dir/$name.pid")" ]; then
      log=$(cat "$dir/$name.log" 2>/dev/null)
      stop_daemons || true
      fail "$name exited during start-up; its log ($dir/$name.log):"$'\n'"$log"
    fi
  done
}

# wait_for WHAT COMMAND...: until the command succeeds while every daemon
# started so far lives, for start_timeout seconds.
wait_for() {
  local what=$1
  shift
  wait_until "$start_timeout" check_started_daemons "$@" && return 0
  stop_daemons || true
  fail "$what within ${start_timeout}s; the logs are in $dir"
}

cmd_start() {
  [ $# -eq 1 ] || [ $# -eq 2 ] || usage
  set_dir "$1"
  local owner=${2:-}
  check_owner "$owner"
  local pipewire_socket=$dir/xdg-runtime/pipewire-0
  [ "${#pipewire_socket}" -le 107 ] || fail "DIR too long for PipeWire's socket path: $pipewire_socket"
  ensure_packages "pipewire pipewire-pulse wireplumber pulseaudio-utils" \
    pipewire pipewire-pulse wireplumber pw-metadata pactl pacat parec

  if [ -n "$(pid_from "$dir/pipewire.pid")" ]; then
    if answers && policy_ready; then
      echo "PULSE_SERVER=unix:$socket"
      return 0
    fi
    note "the server in $dir does not answer; restarting it"
    cmd_stop "$dir"
  fi
  stop_tones
  stop_daemons || fail "earlier processes of the server in $dir do not exit"
  if [ -e "$socket" ] && [ ! -S "$socket" ]; then
    fail "$socket exists and is not a socket"
  fi
  # pipewire-pulse needs its runtime folder before it starts.
  make_private_folders xdg-runtime/pulse
  graph_rate=${LX4_PIPEWIRE_RATE:-48000}
  [[ "$graph_rate" =~ ^[1-9][0-9]{3,5}$ ]] || fail "LX4_PIPEWIRE_RATE must be a rate in Hz: '$graph_rate'"
  echo "$graph_rate" >"$dir/graph-rate"
  write_configuration

  start_daemon pipewire
  wait_for "pipewire did not answer" pipewire_answers
  start_daemon wireplumber
  start_daemon pipewire-pulse
  wait_for "pipewire-pulse did not answer on $socket" answers
  wait_for "WirePlumber did not publish its \"default\" metadata" policy_ready

  if [ -n "$owner" ]; then
    start_watchdog "$(watchdog_tag)" "$owner" "$(cat "$dir/pipewire.pid")" bash "$self" stop "$dir"
  fi
  echo "PULSE_SERVER=unix:$socket"
}

cmd_env() {
  [ $# -eq 1 ] || usage
  set_dir "$1"
  printf '%s\n' "${client_environment[@]}" "PIPEWIRE_RUNTIME_DIR=$dir/xdg-runtime"
}

# Sets source_modules and bus_modules, the indices of the modules of device
# $name: those given the argument master=NAME_bus.monitor and
# sink_name=NAME_bus.
find_device_modules() {
  local listing
  listing=$(client pactl list short modules) || fail "cannot list the modules of the server in $dir"
  indices() {
    awk -F'\t' -v module="$1" -v argument="$2" '
      $2 == module { n = split($3, words, " "); for (i = 1; i <= n; i++) if (words[i] == argument) print $1 }' \
      <<<"$listing"
  }
  source_modules=$(indices module-remap-source "master=${name}_bus.monitor")
  bus_modules=$(indices module-null-sink "sink_name=${name}_bus")
}

# A sine of $2 Hz, amplitude $3, at $1 frames a second, as endless stereo
# float32 samples: one second is computed once and repeated, seamless for a
# whole number of hertz.
tone_program='
  my ($rate, $frequency, $amplitude) = @ARGV;
  my $second = "";
  for my $n (0 .. $rate - 1) {
    my $sample = $amplitude * sin(2 * 3.14159265358979 * $frequency * $n / $rate);
    $second .= pack("f<f<", $sample, $sample);
  }
  binmode STDOUT;
  while (1) { print $second or exit 0; }'

# The peak of the first channel over 0.15 s recorded from source $name, after
# the first 0.1 s. (A record stream without a latency of its own gets 2 s
# fragments.)
recorded_peak() {
  client parec --latency-msec=20 -d "$name" --raw --format=float32le --channels=2 "--rate=$graph_rate" 2>/dev/null |
    perl -e '
    my $rate = shift;
    binmode STDIN;
    my $bytes = $rate / 4 * 8;
    my $got = 0; my $data = "";
    while ($got < $bytes) { my $n = read(STDIN, $data, $bytes - $got, $got); last if !$n; $got += $n; }
    my @samples = unpack("f<*", substr($data, int($rate * 0.1) * 8));
    my $peak = 0;
    for (my $i = 0; $i < @samples; $i += 2) { $peak = abs($samples[$i]) if abs($samples[$i]) > $peak; }
    printf "%.4f\n", $peak;' "$graph_rate"
}

unload_device() {
  local index tone
  find_device_modules
  for index in $source_modules; do
    client pactl unload-module "$index" >/dev/null 2>&1 || true
  done
  tone=$(pid_from "$dir/tone-$name.pid")
  if [ -n "$tone" ]; then
    stop_process "$tone" is_ours || note "tone client $tone of $name does not exit"
  fi
  rm -f "$dir/tone-$name.pid"
  for index in $bus_modules; do
    client pactl unload-module "$index" >/dev/null 2>&1 || true
  done
}

cmd_add_lx4() {
  [ $# -ge 3 ] && [ $# -le 4 ] || usage
  set_dir "$1"
  name=$2
  local description=$3 frequency=${4:-997}
  read_graph_rate
  check_device "$name" "$description" "$graph_rate" "$frequency"
  case "$description" in
    *[\"\'\\]*) fail "DESCRIPTION must not contain quotes or backslashes: PipeWire's PulseAudio server keeps their escapes" ;;
  esac
  require_running
  find_device_modules
  [ -z "$source_modules$bus_modules" ] || fail "a virtual device named '$name' exists already"

  local bus=${name}_bus output
  if ! output=$(client pactl load-module module-null-sink "sink_name=$bus" format=float32le "rate=$graph_rate" \
    channels=2 channel_map=front-left,front-right \
    "sink_properties='device.description=\"Bus of virtual LX-4 $name\"'" 2>&1); then
    fail "cannot create the bus of '$name': $output"
  fi
  # The tone client, in the background with no terminal and its output in a
  # file, so that it outlives this script and no caller waits for it. Its pid
  # is pacat's; the generator ends with it (a broken pipe).
  server_environment
  (exec env "${server_environment[@]}" perl -e "$tone_program" "$graph_rate" "$frequency" 0.5) \
    </dev/null 2>>"$dir/tone-$name.log" |
    (exec env "${server_environment[@]}" "${client_environment[@]}" \
      pacat --playback --raw --format=float32le "--rate=$graph_rate" --channels=2 \
      -d "$bus" "--client-name=tone of virtual LX-4 $name") >/dev/null 2>>"$dir/tone-$name.log" &
  echo $! >"$dir/tone-$name.pid"
  if ! output=$(client pactl load-module module-remap-source "master=$bus.monitor" "source_name=$name" \
    "$source_properties" 2>&1); then
    unload_device
    fail "cannot create the capture source '$name': $output"
  fi
  if ! shows_description "$name" "$description"; then
    unload_device
    fail "the description did not come out as given; the device is removed again"
  fi

  local i peak=""
  for ((i = 0; i < ready_timeout * 2; i++)); do
    [ -n "$(pid_from "$dir/tone-$name.pid")" ] || break
    peak=$(recorded_peak || true)
    if [[ "$peak" =~ ^[0-9.]+$ ]] && perl -e 'exit !($ARGV[0] > 0.45 && $ARGV[0] < 0.55)' "$peak"; then
      echo "$name"
      return 0
    fi
    sleep 0.1
  done
  local log
  log=$(cat "$dir/tone-$name.log" 2>/dev/null)
  unload_device
  fail "no tone of amplitude 0.5 recorded from '$name' (last peak: ${peak:-none}); removed again; tone client's log: $log"
}

cmd_remove() {
  [ $# -eq 2 ] || usage
  set_dir "$1"
  name=$2
  check_name "$name"
  require_running
  find_device_modules
  [ -n "$source_modules$bus_modules" ] || fail "no virtual device named '$name'"
  unload_device
  find_device_modules
  [ -z "$source_modules$bus_modules" ] || fail "could not remove every module of '$name'"
}

cmd_force_quantum() {
  [ $# -eq 2 ] || usage
  set_dir "$1"
  local quantum=$2 output
  [[ "$quantum" =~ ^(0|[1-9][0-9]*)$ ]] && [ "$quantum" -le 8192 ] ||
    fail "Q must be a number of frames from 16 to 8192, or 0: '$quantum'"
  [ "$quantum" -eq 0 ] || [ "$quantum" -ge 16 ] || fail "Q must be a number of frames from 16 to 8192, or 0: '$quantum'"
  require_running
  output=$(client pw-metadata -n settings 0 clock.force-quantum "$quantum" 2>&1) ||
    fail "pw-metadata -n settings 0 clock.force-quantum $quantum: $output"
  client pw-metadata -n settings 0 clock.force-quantum 2>/dev/null | grep -q "value:'$quantum'" ||
    fail "the settings do not show clock.force-quantum $quantum"
}

run_command "$@"

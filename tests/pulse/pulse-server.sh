#!/usr/bin/env bash
# A private PulseAudio server with virtual Tarnik Tendra LX-4 capture devices,
# for tests. Works as root, without a D-Bus session bus, without X and without
# a sound card: the server loads only its own socket and a null sink, so the
# machine's real devices never appear, and it keeps all of its state in DIR.
#
#   pulse-server.sh start DIR [OWNER_PID]
#       Starts the server (installs pulseaudio and pulseaudio-utils through apt
#       when missing) and waits until it answers. Prints one line on standard
#       output, the value to put in the environment of a client:
#           PULSE_SERVER=unix:DIR/native
#       DIR is created; it must be an absolute or relative path without
#       whitespace, short enough for a Unix socket path. With OWNER_PID, the
#       server is stopped as soon as that process has gone (for a test program
#       that passes its own pid and might die before calling stop). Starting
#       a server that is already running in DIR just prints the line again.
#       With LX4_PULSE_HIGH_PRIORITY=yes the server raises its priority to
#       nice -11 and schedules its audio threads in real time, as desktops
#       run it.
#   pulse-server.sh add-lx4 DIR NAME DESCRIPTION [RATE] [FREQ]
#       Adds a virtual capture device: module-sine-source with
#       source_name=NAME, device.description=DESCRIPTION (spaces and quotes
#       allowed), RATE Hz (48000) and a sine of FREQ Hz (440). The source is
#       mono float32. Checks that the description comes out exactly, then
#       prints the module index.
#   pulse-server.sh remove DIR MODULE_INDEX|SOURCE_NAME
#       Unloads the module (given by index, or as the owner of the source).
#   pulse-server.sh set-volume DIR SOURCE_NAME VOLUME
#       pactl set-source-volume with VOLUME as pactl takes it: 50% (cubic:
#       amplitude x 0.125), 0.5 (linear amplitude factor), 65536 (raw, 100%),
#       3dB. A leading + or - makes it relative to the current volume, so
#       "-6dB" lowers by 6 dB; for an absolute level below 0 dB use a factor.
#   pulse-server.sh list DIR
#       pactl list short sources.
#   pulse-server.sh stop DIR
#       Stops the server and waits until it has gone (TERM, then KILL after
#       5 s). Succeeds when no server was running.
#   pulse-server.sh env DIR
#       Prints the environment a client of the server may use, one NAME=VALUE
#       a line: PULSE_SERVER, and PULSE_CLIENTCONFIG and PULSE_COOKIE so that
#       the client neither autospawns a server nor touches ~/.config/pulse.
#
# Files in DIR: native (the socket), pulseaudio.pid, pulseaudio.log (the
# server's log), client.conf, and the folders runtime, state, home, config,
# xdg-runtime. Exit status: 0 success, 1 failure (with a message on standard
# error), 2 wrong usage.
set -euo pipefail

usage_end="# Files in DIR"
. "$(dirname "$0")/server-common.sh"
self=$(cd "$(dirname "$0")" && pwd)/$program
start_timeout=$(seconds_setting LX4_PULSE_START_TIMEOUT 10)
stop_timeout=5

# True when $1 is a live pulseaudio process serving $socket.
is_our_daemon() {
  local pid=$1
  is_alive "$pid" || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pulseaudio ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "socket=$socket "
}

daemon_pid() {
  pid_in "$pid_file" is_our_daemon
}

answers() {
  client pactl info >/dev/null 2>&1
}

serves() {
  [ -S "$socket" ] && answers
}

# During start-up: ends the script when the server started ($pid) has exited.
check_started_server() {
  is_alive "$pid" && return 0
  wait "$pid" 2>/dev/null || true
  rm -f "$pid_file"
  fail "pulseaudio exited during start-up; its log ($log_file):"$'\n'"$(cat "$log_file")"
}

require_running() {
  [ -n "$(daemon_pid)" ] || fail "no server running in $dir (run: $program start $dir)"
}

stop_pid() {
  stop_process "$1" is_our_daemon
}

watchdog_tag() {
  echo "lx4-pulse-watchdog:$dir"
}

cmd_stop() {
  [ $# -eq 1 ] || usage
  set_dir "$1"
  stop_watchdog "$(watchdog_tag)"
  local pid
  pid=$(daemon_pid)
  if [ -n "$pid" ]; then
    stop_pid "$pid" || fail "server $pid in $dir does not exit"
  fi
  rm -f "$pid_file" "$socket"
}

cmd_start() {
  [ $# -eq 1 ] || [ $# -eq 2 ] || usage
  set_dir "$1"
  local owner=${2:-}
  check_owner "$owner"
  ensure_packages "pulseaudio pulseaudio-utils" pulseaudio pactl parec

  make_private_folders
  write_client_conf

  local pid
  pid=$(daemon_pid)
  if [ -n "$pid" ]; then
    if answers; then
      echo "PULSE_SERVER=unix:$socket"
      return 0
    fi
    note "server $pid in $dir does not answer; restarting it"
    stop_watchdog "$(watchdog_tag)"
    stop_pid "$pid" || fail "server $pid in $dir does not exit"
  fi
  if [ -e "$socket" ] && [ ! -S "$socket" ]; then
    fail "$socket exists and is not a socket"
  fi
  rm -f "$socket" "$pid_file" "$dir/runtime/pid"

  # LX4_PULSE_HIGH_PRIORITY=yes: the server raises its own priority (nice
  # -11) and its audio threads' (real-time scheduling) as a desktop's does,
  # for measurements on a machine that other work keeps busy.
  local high_priority=no
  [ "${LX4_PULSE_HIGH_PRIORITY:-no}" = yes ] && high_priority=yes
  # As root PulseAudio logs a warning that it is not meant to run as root
  # outside system mode, and runs all the same.
  env -u PULSE_SERVER "${private_environment[@]}" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    PULSE_CLIENTCONFIG="$client_conf" PULSE_COOKIE="$dir/cookie" \
    pulseaudio -n --system=no --daemonize=no --use-pid-file=yes \
    --exit-idle-time=-1 --disallow-exit=yes --disallow-module-loading=no \
    --realtime=$high_priority --high-priority=$high_priority --no-cpu-limit=yes \
    --log-target=stderr --log-level=info --log-time=yes \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
    -L "module-null-sink" \
    </dev/null >"$log_file" 2>&1 &
  pid=$!
  echo "$pid" >"$pid_file"

  if ! wait_until "$start_timeout" check_started_server serves; then
    stop_pid "$pid" || true
    rm -f "$pid_file"
    fail "pulseaudio did not answer on $socket within ${start_timeout}s; its log ($log_file):"$'\n'"$(cat "$log_file")"
  fi

  if [ -n "$owner" ]; then
    start_watchdog "$(watchdog_tag)" "$owner" "$pid" bash "$self" stop "$dir"
  fi
  echo "PULSE_SERVER=unix:$socket"
}

cmd_env() {
  [ $# -eq 1 ] || usage
  set_dir "$1"
  printf '%s\n' "${client_environment[@]}"
}

cmd_add_lx4() {
  [ $# -ge 3 ] && [ $# -le 5 ] || usage
  set_dir "$1"
  local name=$2 description=$3 rate=${4:-48000} frequency=${5:-440}
  check_device "$name" "$description" "$rate" "$frequency"
  require_running

  local index
  index=$(client pactl load-module module-sine-source "source_name=$name" "rate=$rate" \
    "frequency=$frequency" "$source_properties" 2>&1) ||
    fail "pactl load-module module-sine-source source_name=$name rate=$rate frequency=$frequency $source_properties: $index"
  [[ "$index" =~ ^[0-9]+$ ]] || fail "pactl load-module printed '$index' instead of a module index"

  if ! shows_description "$name" "$description"; then
    client pactl unload-module "$index" >/dev/null 2>&1 || true
    fail "the description did not come out as given; module $index is unloaded again"
  fi
  echo "$index"
}

cmd_remove() {
  [ $# -eq 2 ] || usage
  set_dir "$1"
  require_running
  local target=$2 index
  if [[ "$target" =~ ^[0-9]+$ ]]; then
    index=$target
  else
    index=$(client pactl list sources | awk -v name="$target" '
      /^Source #/ { in_source = 0 }
      $1 == "Name:" { in_source = ($2 == name) }
      in_source && $1 == "Owner" && $2 == "Module:" { print $3; exit }')
    [[ "$index" =~ ^[0-9]+$ ]] || fail "no source named '$target' owned by a module"
  fi
  local output
  output=$(client pactl unload-module "$index" 2>&1) || fail "pactl unload-module $index: $output"
}

cmd_set_volume() {
  [ $# -eq 3 ] || usage
  set_dir "$1"
  require_running
  local output
  output=$(client pactl set-source-volume "$2" "$3" 2>&1) || fail "pactl set-source-volume $2 $3: $output"
}

cmd_list() {
  [ $# -eq 1 ] || usage
  set_dir "$1"
  require_running
  client pactl list short sources
}

run_command "$@"

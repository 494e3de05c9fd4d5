# shellcheck shell=bash disable=SC2034 # its variables are for the scripts that source it
# What the scripts of the private audio servers share: pulse-server.sh,
# pipewire-server.sh and virtual-lx4.sh source it. Messages and usage, the
# folder DIR that holds a server, the environment of its processes and
# clients, installing the server, waiting until it answers, and watching and
# stopping its processes. The sourcing script sets usage_end, the start of the
# line of its header that follows its usage, and stop_timeout where it stops
# processes.

program=$(basename "$0")

# The usage in the script's header: from "#   PROGRAM" to usage_end.
usage() {
  sed -n "/^#   $program/,/^$usage_end/p" "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
fail() {
  echo "$program: error: $*" >&2
  exit 1
}
note() {
  echo "$program: $*" >&2
}

# Runs cmd_COMMAND (add-lx4: cmd_add_lx4) with the arguments after COMMAND,
# or shows the usage for a command the script does not have.
run_command() {
  [ $# -ge 1 ] || usage
  local command=cmd_${1//-/_}
  shift
  declare -F "$command" >/dev/null || usage
  "$command" "$@"
}

# The whole number of seconds in the environment variable $1, else $2.
seconds_setting() {
  local value=${!1:-$2}
  [[ "$value" =~ ^[1-9][0-9]*$ ]] || { echo "$program: error: $1 must be a whole number of seconds" >&2; exit 2; }
  echo "$value"
}

# Sets dir to the absolute form of $1, the file names derived from it, and
# the environments of the server's processes and of its clients.
set_dir() {
  [ -n "$1" ] || usage
  case "$1" in
    /*) dir=$1 ;;
    *) dir=$PWD/$1 ;;
  esac
  dir=${dir%/}
  # PulseAudio splits server strings at spaces, and the socket path goes
  # into a module argument unquoted.
  [[ "$dir" =~ ^[A-Za-z0-9_./+-]+$ ]] ||
    fail "DIR may hold only letters, digits and '_', '.', '/', '+', '-' (no spaces or quotes): '$dir'"
  socket=$dir/native
  pid_file=$dir/pulseaudio.pid
  watch_file=$dir/watchdog.pid
  log_file=$dir/pulseaudio.log
  client_conf=$dir/client.conf
  # sun_path holds 108 bytes including the terminating NUL.
  [ "${#socket}" -le 107 ] || fail "socket path too long for a Unix socket (${#socket} > 107 bytes): $socket"
  # Every process started for the server keeps its home, configuration and
  # runtime files in DIR, sees no display, and has a session-bus address that
  # names a socket that does not exist: the servers only warn that they
  # cannot reach D-Bus, and never meet another server on a real bus.
  private_environment=(-u DISPLAY -u WAYLAND_DISPLAY
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/xdg-runtime"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus")
  # What points a client at the server, and only at it.
  client_environment=(PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$client_conf" PULSE_COOKIE="$dir/cookie")
}

# Creates DIR's private folders, runtime, state, home, config, xdg-runtime
# and those given, for their owner only.
make_private_folders() {
  local folders=(runtime state home config xdg-runtime "$@")
  mkdir -p "${folders[@]/#/$dir/}" || fail "cannot create $dir"
  chmod 700 "${folders[@]/#/$dir/}"
}

# The client configuration in DIR: a client of the private server never
# starts a server of its own.
write_client_conf() {
  cat >"$client_conf" <<EOF
# Written by $program: clients of the private server never start one.
autospawn = no
default-server = unix:$socket
cookie-file = $dir/cookie
EOF
}

# Checks OWNER_PID, which may be empty.
check_owner() {
  [ -z "$1" ] && return 0
  [[ "$1" =~ ^[0-9]+$ ]] || fail "OWNER_PID must be a process id: '$1'"
  kill -0 "$1" 2>/dev/null || fail "OWNER_PID $1 is not a running process"
}

# Runs a client tool against the server in $dir only, with client state kept
# in $dir, bounded in time so that a stuck server cannot hang a caller.
client() {
  env "${private_environment[@]}" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    "${client_environment[@]}" LC_ALL=C timeout 10 "$@"
}

# ensure_packages "PACKAGE..." COMMAND...: installs the packages through apt
# unless every command is there already.
ensure_packages() {
  local packages=($1) command missing=0
  shift
  for command in "$@"; do
    command -v "$command" >/dev/null 2>&1 || missing=1
  done
  [ "$missing" -eq 1 ] || return 0
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq)
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || fail "${packages[*]} missing, and installing needs root or sudo"
    apt=(sudo "${apt[@]}")
  fi
  note "installing ${packages[*]}"
  # Apt's own output goes to standard error: standard output is the caller's.
  "${apt[@]}" install -y --no-install-recommends "${packages[@]}" >&2 || {
    "${apt[@]}" update >&2 && "${apt[@]}" install -y --no-install-recommends "${packages[@]}" >&2
  } || fail "cannot install ${packages[*]} with apt-get"
  for command in "$@"; do
    command -v "$command" >/dev/null 2>&1 || fail "$command still missing after installing ${packages[*]}"
  done
}

# wait_until SECONDS DIED COMMAND...: tries COMMAND every 0.1 s for SECONDS;
# before each try DIED ends the script if a process of the server died
# during start-up. Status 1 when the time ran out.
wait_until() {
  local seconds=$1 died=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$died"
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# True when process $1 exists and is not a zombie.
is_alive() {
  local pid=$1 state
  [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] || return 1
  state=$(sed -E 's/^.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# pid_in FILE IS_OURS: the pid in FILE while IS_OURS, a command given the
# pid, says it still is the process started (not gone, and not a new process
# that got its number); nothing otherwise.
pid_in() {
  local pid=""
  [ -r "$1" ] && pid=$(cat "$1" 2>/dev/null)
  if "$2" "$pid"; then echo "$pid"; fi
  return 0
}

# stop_process PID IS_OURS: SIGTERM, then SIGKILL after stop_timeout seconds.
stop_process() {
  local pid=$1 is_ours=$2 i
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < stop_timeout * 10; i++)); do
    "$is_ours" "$pid" || return 0
    sleep 0.1
  done
  note "process $pid did not exit within ${stop_timeout}s of SIGTERM; sending SIGKILL"
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 20; i++)); do
    "$is_ours" "$pid" || return 0
    sleep 0.1
  done
  return 1
}

# start_watchdog TAG OWNER_PID DAEMON_PID COMMAND...: a process named TAG
# that runs COMMAND once the owner or the daemon has gone, for a test program
# that might die before it stops its server. The command replaces the
# watchdog, so a stop it runs does not end itself.
start_watchdog() {
  local tag=$1 owner=$2 daemon=$3
  shift 3
  (exec -a "$tag" bash -c '
    owner=$1 daemon=$2
    shift 2
    alive() { local stat; read -r stat <"/proc/$1/stat" 2>/dev/null || return 1; stat=${stat##*) }; [ "${stat%% *}" != Z ]; }
    while alive "$owner" && alive "$daemon"; do sleep 1; done
    exec "$@"' "$tag" "$owner" "$daemon" "$@") </dev/null >/dev/null 2>&1 &
  echo $! >"$watch_file"
}

# stop_watchdog TAG: ends the watchdog started with TAG, if it still runs.
stop_watchdog() {
  local tag=$1 pid=""
  [ -r "$watch_file" ] && pid=$(cat "$watch_file" 2>/dev/null)
  # Only a watchdog of ours: its command line names TAG.
  if [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] &&
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$tag"; then
    kill -TERM "$pid" 2>/dev/null || true
  fi
  rm -f "$watch_file"
}

# Checks a virtual device's NAME DESCRIPTION RATE FREQ and sets
# source_properties, the module argument that gives the source its
# description. Two parsers read that argument: the module-argument parser
# keeps the single-quoted value raw (escapes included), then the property-list
# parser reads device.description="..." and removes the backslashes. So:
# backslash, double and single quotes get a backslash, the value goes in
# double quotes, the whole property list in single ones.
check_device() {
  local name=$1 description=$2 rate=$3 frequency=$4
  check_name "$name"
  [[ "$rate" =~ ^[1-9][0-9]*$ ]] || fail "RATE must be a positive whole number of Hz: '$rate'"
  [[ "$frequency" =~ ^[1-9][0-9]*$ ]] || fail "FREQ must be a positive whole number of Hz: '$frequency'"
  [ "$frequency" -lt $((rate / 2)) ] || fail "FREQ must be below half of RATE"
  [ -n "$description" ] || fail "DESCRIPTION must not be empty"
  case "$description" in
    *[[:cntrl:]]*) fail "DESCRIPTION must not contain control characters" ;;
  esac
  local escaped
  escaped=$(printf '%s' "$description" | sed -e 's/[\\"'\'']/\\&/g')
  source_properties="source_properties='device.description=\"$escaped\"'"
}
check_name() {
  [[ "$1" =~ ^[A-Za-z0-9_.-]+$ ]] || fail "NAME may hold only letters, digits, '_', '.' and '-': '$1'"
}

# Succeeds when source $1 shows exactly the description $2 (pactl shows a
# double quote within it as \").
shows_description() {
  local expected=${2//\"/\\\"} shown
  shown=$(client pactl list sources | awk -v name="$1" '
    /^Source #/ { in_source = 0 }
    $1 == "Name:" { in_source = ($2 == name) }
    in_source && /^[ \t]*device\.description = "/ {
      value = $0; sub(/^[ \t]*device\.description = "/, "", value); sub(/"$/, "", value)
      print value; exit
    }')
  [ "$shown" = "$expected" ] && return 0
  echo "source $1 shows description '$shown' instead of '$expected'" >&2
  return 1
}

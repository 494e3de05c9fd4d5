# Sourced by pulse-server.sh and virtual-lx4.sh: how both reach the private
# server in a folder, and how they describe a virtual device. The sourcing
# script defines usage and fail.

# Sets dir to the absolute form of $1 and the file names derived from it.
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
}

# Runs a client tool against the server in $dir only, with client state kept
# in $dir, bounded in time so that a stuck server cannot hang a caller.
client() {
  env -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/xdg-runtime" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$client_conf" PULSE_COOKIE="$dir/cookie" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus" \
    LC_ALL=C timeout 10 "$@"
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
  [[ "$name" =~ ^[A-Za-z0-9_.-]+$ ]] || fail "NAME may hold only letters, digits, '_', '.' and '-': '$name'"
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

# Sourced by pulse-server.sh and pipewire-server.sh: how both install their
# server, and watch and stop its processes. The sourcing script defines fail,
# note, stop_timeout and watch_file (set_dir in pulse-client.sh sets it).

# True when process $1 exists and is not a zombie.
is_alive() {
  local pid=$1 state
  [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] || return 1
  state=$(sed -E 's/^.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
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

# stop_process PID IS_OURS: SIGTERM, then SIGKILL after stop_timeout seconds.
# IS_OURS is a command that, given the pid, tells whether it still is the
# process meant (not gone, and not a new process that got its number).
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

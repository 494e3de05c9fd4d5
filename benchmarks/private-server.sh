# Sourced by the measuring scripts: one private audio server at a time in
# the folder $dir (set before sourcing), with $root the source tree.
#
#   start_server KIND   KIND pulse or pipewire: starts it (PipeWire's graph
#                       at LX4_PIPEWIRE_RATE, 48000 by default), sets
#                       server_script and fills the array environment with
#                       what a client of it needs
#   stop_server         stops it, if one runs, and removes $dir; also on exit
server_script=""
environment=()
stop_server() {
  [ -n "$server_script" ] && bash "$server_script" stop "$dir" >/dev/null 2>&1
  rm -rf "$dir"
  server_script=""
}
trap stop_server EXIT

start_server() {
  case "$1" in
    pulse) server_script="$root/tests/pulse/pulse-server.sh" ;;
    pipewire) server_script="$root/tests/pipewire/pipewire-server.sh" ;;
    *) return 2 ;;
  esac
  bash "$server_script" start "$dir" $$ >/dev/null
  environment=()
  local variable
  while IFS= read -r variable; do environment+=("$variable"); done < <(bash "$server_script" env "$dir")
}

# Sourced by the measuring scripts: one private audio server at a time in
# the folder $dir (set before start_server), with $root the source tree.
#
#   usage               prints the calling script's synopsis (its opening
#                       comment from "#   NAME" up to "# BUILD_DIR") and
#                       exits with status 2
#   take_build_folder ARG...  sets build to the first argument as an absolute
#                       path (the build folder), or calls usage without one
#   start_server KIND   KIND pulse or pipewire: starts it (PipeWire's graph
#                       at LX4_PIPEWIRE_RATE, 48000 by default), sets
#                       server_script and fills the array environment with
#                       what a client of it needs
#   stop_server         stops it, if one runs, and removes $dir; also on exit
usage() {
  sed -n "/^#   $(basename "$0")/,/^# BUILD_DIR/p" "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
take_build_folder() {
  [ $# -ge 1 ] || usage
  build=$(cd "$1" && pwd)
}

server_script=""
environment=()
stop_server() {
  [ -n "$server_script" ] && bash "$server_script" stop "$dir" >/dev/null 2>&1
  # Nothing to remove when the script stopped before choosing its folder.
  [ -n "${dir:-}" ] && rm -rf "$dir"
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

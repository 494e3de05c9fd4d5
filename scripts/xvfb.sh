# shellcheck shell=bash
# xvfb.sh: a private Xvfb for the scripts that picture the editor
# (scripts/setup.sh, scripts/make-pictures.sh). Sourced by them, not run.
#
#   start_xvfb   starts one on a display number it picks itself (-displayfd)
#                and sets xvfb_display; status 1 when it did not start, and
#                then "$xvfb_dir/log" says why
#   stop_xvfb    stops it and removes its folder; harmless when none runs

xvfb_pid=""
xvfb_dir=""

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  if [ -n "$xvfb_dir" ]; then
    rm -rf "$xvfb_dir"
    xvfb_dir=""
  fi
}

start_xvfb() {
  xvfb_dir=$(mktemp -d /tmp/lx4-xvfb-XXXXXX)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$xvfb_dir/display" >"$xvfb_dir/log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ "$(wc -l <"$xvfb_dir/display")" -ge 1 ]; then
      xvfb_display=":$(head -n 1 "$xvfb_dir/display")"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

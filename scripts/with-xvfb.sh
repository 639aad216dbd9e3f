#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, and stops that
# server when the command has ended. The server picks a free display number
# itself (-displayfd): runs started side by side never race for the same
# display, as they can with xvfb-run -a.
#
# The server runs in a process group of its own, so that Ctrl+C in a terminal
# reaches the command but not the server: Xvfb ends on SIGINT, and a Qt program
# that loses its X server mid-run ends through exit() from two threads at once
# (Qt's xcb event loop and Xlib's I/O error handler in the render thread), which
# can crash it. The command ends first; then the server.
#
#   with-xvfb.sh COMMAND [ARG...]
set -euo pipefail

dir=$(mktemp -d)
xvfb=""
stop() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop EXIT
mkfifo "$dir/display"
set -m
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
set +m
display=""
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
status=0
DISPLAY=:$display "$@" || status=$?
exit "$status"

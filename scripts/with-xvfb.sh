#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, and stops that
# server when the command ends. The server picks a free display number itself
# (-displayfd): runs started side by side never race for the same display, as
# they can with xvfb-run -a.
#
#   with-xvfb.sh COMMAND [ARG...]
set -euo pipefail

dir=$(mktemp -d)
xvfb=""
stop() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap stop EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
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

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
# can crash it. The command ends first; then the server. For the same reason
# SIGTERM and SIGHUP sent to this script alone are passed on to the command,
# and the server stops once the command has ended (killed, and said so, when it
# still runs 60 s later); the script then ends by that signal.
#
# Killed with SIGKILL (a CI runner, timeout -k), the script can stop nothing
# itself: the kernel kills the server and the command as it dies (their
# parent-death signal). The command gets SIGKILL too, not a signal it could
# handle: its server is gone at once, and a Qt program left running without it
# can crash as above. The server's output goes to a file, so that it never holds
# the caller's pipes.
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
# Runs a program that the kernel kills when this script dies, however it dies.
# The signal is set up in the child before it runs the program; a child whose
# parent died before that (it has another parent then) runs nothing. Started
# straight from this shell with &: the signal comes when the process that forked
# the child dies, and a subshell in between would outlive the script.
# shellcheck disable=SC2016 # expanded by the child's own shell
bound=(setpriv --pdeathsig KILL -- sh -c '[ "$PPID" = "$0" ] && exec "$@"' "$$")
set -m
# -noreset: by default the server resets when its last client leaves, and drops
# a client that connects during the reset; commands here start clients one
# after another.
"${bound[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
  3>"$dir/display" </dev/null >"$dir/log" 2>&1 &
xvfb=$!
set +m
display=""
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
# Its log is not read from here on; nothing is left in the temporary folder for
# a SIGKILL to leave behind.
rm -rf "$dir"

# Whether the command still runs (an unreaped zombie does not).
command_running() {
  local stat
  stat=$(ps -o stat= -p "$command_pid" 2>/dev/null) && [[ $stat != Z* ]]
}

# SIGINT from a terminal reaches the command itself: wait for it. SIGTERM and
# SIGHUP are for this script alone: pass them on, and wait a bounded time.
caught=""
interrupted=0
on_signal() {
  local signal=$1
  interrupted=1
  [ -z "$caught" ] || [ "$caught" = INT ] || return 0 # already passed one on
  caught=$signal
  [ "$signal" != INT ] || return 0
  kill -s "$signal" "$command_pid" 2>/dev/null || true
  local deadline=$((SECONDS + 60))
  while command_running && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  if command_running; then
    echo "with-xvfb.sh: the command still ran 60 s after SIG$signal; killing it" >&2
    kill -KILL "$command_pid" 2>/dev/null || true
  fi
}
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064 # the signal's name is meant to be expanded now
  trap "on_signal $signal" "$signal"
done

# In the background, so that a signal interrupts the wait for it; with SIGINT
# at its default and this script's standard input, as in the foreground (a
# background job would ignore SIGINT and read /dev/null).
DISPLAY=:$display "${bound[@]}" env --default-signal=INT "$@" <&0 &
command_pid=$!
status=0
while :; do
  interrupted=0
  status=0
  wait "$command_pid" || status=$?
  [ "$interrupted" -eq 1 ] || break
  command_running && continue
  # It ended as a signal cut the wait short: its status is still kept.
  again=0
  wait "$command_pid" 2>/dev/null || again=$?
  [ "$again" -eq 127 ] || status=$again
  break
done

case $caught in
  TERM | HUP) ;;
  INT) [ "$status" -eq 130 ] || exit "$status" ;;
  *) exit "$status" ;;
esac
stop
trap - EXIT "$caught"
kill -s "$caught" $$

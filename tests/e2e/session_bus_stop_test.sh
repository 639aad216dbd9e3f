#!/usr/bin/env bash
# The black-box tests' session bus ends with its whole process group on the one
# SIGTERM of stop_session_bus: the bus daemon, the accessibility services it
# started, and a process that would outlive the bus, with no fallback to
# SIGKILL.
#
#   session_bus_stop_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
# The accessibility bus's socket lies there, apart from other runs'.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
stray=""
cleanup() {
  [ -z "$bus_pid" ] || kill -KILL -- "-$bus_pid" 2>/dev/null || true
  [ -z "$stray" ] || kill -KILL "$stray" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_session_bus
group=$bus_pid
# The accessibility services, started by the bus as the updater's bridge starts them.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
  fail "the accessibility bus did not start"
# A process of the group that does not end when the bus does.
/usr/bin/python3 -c 'import os, sys; os.setpgid(0, int(sys.argv[1])); os.execvp("sleep", ["sleep", "300"])' "$group" &
stray=$!
deadline=$((SECONDS + 10))
until [ "$(ps -o pgid= -p "$stray" | tr -d ' ')" = "$group" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the stray process did not join the bus's group"
  sleep 0.1
done
echo "The bus's process group: $(ps -e -o pgid=,args= | awk -v g="$group" '$1 == g { $1 = ""; print }' | tr '\n' ';')"

stop_session_bus 2>"$work/err"
sed 's/^/  | /' "$work/err"
[ ! -s "$work/err" ] || fail "stop_session_bus had to fall back to SIGKILL"
! group_running "$group" || fail "left running: $(ps -e -o pgid=,args= | awk -v g="$group" '$1 == g { $1 = ""; print }')"
wait "$stray" 2>/dev/null || true
stray=""
echo "OK: the session bus's process group ended on SIGTERM"

#!/usr/bin/env bash
# The window reader of the demo's driver gives one picture of the window, never
# one made of two moments: window_reader_test.py changes the window in the
# middle of a reading. A reading of a program that has stopped answering ends
# when its time is up, naming the call that got no reply. Runs in an X server
# and a session bus of its own.
#
#   window_reader_test.sh <updater executable>
set -euo pipefail

if [ -z "${OV_READER_SESSION:-}" ]; then
  export OV_READER_SESSION=1
  exec "$(dirname "$0")/../../scripts/with-xvfb.sh" "$0" "$@"
fi

exe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"

work=$(mktemp -d)
end_session() {
  [ -z "$updater_pid" ] || kill_updater
  stop_session_bus
  rm -rf "$work"
}
trap end_session EXIT

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 OV_SIM_TIME_SCALE=10
export OV_SIM_DEVICES="serial=OVWR00001,version=0.3.1,state=$work/meridan.state"
start_session_bus
start_updater "$exe"
# -B: no byte code of window_reader.py in the source tree
/usr/bin/python3 -B "$here/window_reader_test.py" "$updater_pid"

echo "== a reading of 3 s of a stopped updater"
kill -STOP "$updater_pid"
start=$(date +%s%N)
rc=0
said=$(/usr/bin/python3 -B "$here/window_reader.py" "$updater_pid" 3 2>&1 >/dev/null) || rc=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
kill -CONT "$updater_pid"
echo "status $rc after $elapsed_ms ms: $said"
[ "$rc" -eq 1 ] || fail "the reading of a stopped updater ended with status $rc, not 1"
# The reading's 3 s, and the reader's start.
[ "$elapsed_ms" -le 8000 ] || fail "a reading of 3 s of a stopped updater took $elapsed_ms ms"
grep -Eqx "window_reader.py: no reply to org\.a11y\.atspi\.Accessible\.GetRoleName of /org/a11y/atspi/accessible/root at :[0-9.]+ within the reading's 3 s" <<<"$said" ||
  fail "the reading of a stopped updater does not name the call that got no reply: $said"
echo "OK: the reading of a stopped updater ended after its 3 s, naming the call"

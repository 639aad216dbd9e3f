#!/usr/bin/env bash
# The window reader of the demo's driver gives one picture of the window, never
# one made of two moments: window_reader_test.py changes the window in the
# middle of a reading. Runs in an X server and a session bus of its own.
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

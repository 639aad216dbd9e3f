#!/usr/bin/env bash
# Black-box test of the built updater under Xvfb with real input events on the
# buttons its window shows (read over the accessibility bus):
#  1. one simulated device with 0.3.1: UPDATE, FINISH, exit 0, state file shows 0.3.2;
#  2. killed during the download: the device is left in DFU mode in its state
#     file, in the middle of the download; the next start finds it there
#     (second enumeration), brings it back to dfuIDLE and completes the update.
# Runs in an X server and a session bus of its own.
#
#   blackbox_test.sh <updater executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"
in_own_x_server "$0" "$@"

exe=$1
work=$(mktemp -d)
end_session() {
  [ -z "$updater_pid" ] || kill_updater
  stop_session_bus
  rm -rf "$work"
}
trap end_session EXIT
start_session_bus
export OV_SIM_TIME_SCALE=10

# The demo's driver, in an X server of its own with its own session bus: the
# accessibility bus of this script's session bus is named on this X server's
# root window, where the updater looks for it first.
drive_update() {
  OV_DRIVE_SESSION="" "$here/drive_update.sh" "$@"
}

echo "== update with clicks"
state=$work/first.state
export OV_SIM_DEVICES="serial=OVBB00001,version=0.3.1,state=$state"
drive_update "$exe" "$state" 120

echo "== killed during the download, then a new start"
state=$work/second.state
# Slow blocks, so that the download is still running when it is killed.
export OV_SIM_DEVICES="serial=OVBB00002,version=0.3.1,busy=300,poll-timeout=300,state=$state"
start_updater "$exe"
wait_for_button 60 UPDATE || fail "no UPDATE offered after ${waited_s} s; the window shows: $(shown)$(reader_said)"
click UPDATE
deadline=$((SECONDS + 60))
until [ "$(received_bytes "$state")" -gt 0 ]; do
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "the download had not started 60 s after the click on UPDATE; the device: $(describe_state "$state");" \
      "the window shows: $(read_window; echo "$(shown)$(reader_said)")"
  sleep 0.1
done
kill_updater
sleep 1
[ "$(describe_state "$state")" = "version=0.3.1 mode=dfu" ] || fail "after the kill: $(describe_state "$state")"
echo "killed with $(received_bytes "$state") bytes written; device: $(describe_state "$state")"

drive_update "$exe" "$state" 120
echo "OK: updated to 0.3.2 by the next start"

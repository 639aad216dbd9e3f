#!/usr/bin/env bash
# Black-box test of the built updater under Xvfb with real input events:
#  1. one simulated device with 0.3.1: UPDATE, FINISH, exit 0, state file shows 0.3.2;
#  2. killed during the download: the device is left in DFU mode in its state
#     file, in the middle of the download; the next start finds it there
#     (second enumeration), brings it back to dfuIDLE and completes the update.
#
#   blackbox_test.sh <updater executable>
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/with-xvfb.sh" "$0" "$@"
fi
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OV_SIM_TIME_SCALE=10

echo "== update with clicks"
state=$work/first.state
export OV_SIM_DEVICES="serial=OVBB00001,version=0.3.1,state=$state"
"$here/drive_update.sh" "$exe" "$state" 120

echo "== killed during the download, then a new start"
state=$work/second.state
# Slow blocks, so that the download is still running when it is killed.
export OV_SIM_DEVICES="serial=OVBB00002,version=0.3.1,busy=300,poll-timeout=300,state=$state"
start_updater "$exe"
click_action_button
for i in $(seq 1 600); do
  [ "$(received_bytes "$state")" -gt 0 ] && break
  sleep 0.1
done
[ "$(received_bytes "$state")" -gt 0 ] || fail "the download never started"
kill_updater
sleep 1
[ "$(describe_state "$state")" = "version=0.3.1 mode=dfu" ] || fail "after the kill: $(describe_state "$state")"
echo "killed with $(received_bytes "$state") bytes written; device: $(describe_state "$state")"

"$here/drive_update.sh" "$exe" "$state" 120
echo "OK: updated to 0.3.2 by the next start"

#!/usr/bin/env bash
# Black-box test of the built updater: killed (kill -9) while the simulated
# device manifests the new firmware, the next start finds the device where it
# is once that time has passed: running 0.3.2 in run-time mode, with no newer
# firmware to offer. Two moments, each made wide by the device's settings and
# checked in its state file after the kill:
#  1. dfuMANIFEST-WAIT-RESET: manifestation is over and the device is on its
#     way back to run-time mode by itself (it comes back late);
#  2. dfuMANIFEST: the device still installs the image (manifestation is slow).
#
#   kill_in_manifestation_test.sh <updater executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"
in_own_x_server "$0" "$@"

exe=$1
work=$(mktemp -d)
trap 'stop_session_bus; rm -rf "$work"' EXIT
start_session_bus
export OV_SIM_TIME_SCALE=10

# The DFU state number of the device's state file.
saved_state() {
  local state=$1
  [ -f "$state" ] || { echo none; return; }
  awk '$1 == "state" { s = $2 } END { print s }' "$state"
}

# Starts an update, kills the updater once the state file shows the wanted DFU
# state, and starts the updater again on what the device has become.
#   kill_in_state <name> <DFU state> <device state after the kill> <device settings>
kill_in_state() {
  local name=$1 wanted=$2 device_after_kill=$3 settings=$4
  local state=$work/$name.state _
  echo "== killed in DFU state $wanted ($name)"
  export OV_SIM_DEVICES="serial=OVKM0000$wanted,version=0.3.1,$settings,state=$state"
  start_updater "$exe"
  wait_for_button 60 UPDATE || fail "no UPDATE offered; the window shows: $(shown)"
  click UPDATE
  for _ in $(seq 1 1800); do
    [ "$(saved_state "$state")" = "$wanted" ] && break
    kill -0 "$updater_pid" 2>/dev/null || fail "the updater ended before the device reached state $wanted"
    sleep 0.05
  done
  kill_updater
  [ "$(saved_state "$state")" = "$wanted" ] ||
    fail "after the kill the device is in state $(saved_state "$state"), not $wanted"
  [ "$(describe_state "$state")" = "$device_after_kill" ] ||
    fail "after the kill: $(describe_state "$state"), not $device_after_kill"
  echo "killed in state $wanted; device: $(describe_state "$state")"

  start_updater "$exe"
  wait_for_button 60 UPDATE QUIT RESCAN RETRY FINISH || fail "no page with a button; the window shows: $(shown)"
  local page buttons installed device
  page=$(shown)
  buttons=$(awk -F'\t' '$1 == "button" { printf "%s ", $2 }' <<<"$window")
  installed=$(label_before 'Installed Firmware')
  device=$(describe_state "$state")
  quit_updater
  [ "$device" = "version=0.3.2 mode=runtime" ] ||
    fail "the next start finds the device with $device (state $(saved_state "$state")); the window shows: $page"
  [ "$buttons" = "QUIT " ] || fail "the next start shows the buttons $buttons: $page"
  [[ $page == *"no newer firmware"* ]] || fail "the next start shows no 'no newer firmware' page: $page"
  [ "$installed" = 0.3.2 ] || fail "the next start shows installed firmware '$installed': $page"
  echo "OK: the next start finds 0.3.2 in run-time mode: $page"
}

# Back in run-time mode only 20 s (real) after manifestation.
kill_in_state wait-reset 8 "version=0.3.2 mode=dfu" "fault=come-back-late:phase=runtime:value=200000"
# Manifestation takes 20 s (real).
kill_in_state manifest 7 "version=0.3.1 mode=dfu" "manifest=200000"

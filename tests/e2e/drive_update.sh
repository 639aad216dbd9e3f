#!/usr/bin/env bash
# Drives the built updater through one update as a user would: reads its window
# over the accessibility bus (window_reader.py), clicks only buttons it has
# recognised there, with real X input events, and watches the simulated device's
# state file. Exits 0 only when it saw UPDATE offered for a device with 0.3.1,
# the success page, the device's state go from 0.3.1 to 0.3.2, and the program
# end with 0 after FINISH; otherwise it says what the window showed and exits 1.
# Runs in an X server and a session bus of its own, so that its clicks reach no
# other window and its accessibility bus serves no other program. Ctrl+C (or
# SIGTERM, SIGHUP) ends the updater first, then the bus, then the X server.
#
#   drive_update.sh <updater executable> <device state file> [timeout seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"
in_own_x_server "$0" "$@"

exe=$1
state=$2
timeout_s=${3:-120}

# Ends the updater with SIGTERM; kills it, and says so, when it still runs 30 s
# later. Sets updater_rc.
stop_updater() {
  kill -TERM "$updater_pid" 2>/dev/null || true
  if ! wait_ended "$updater_pid" 30; then
    echo "The updater still ran 30 s after SIGTERM; killing it" >&2
    kill -KILL "$updater_pid" 2>/dev/null || true
  fi
  updater_rc=0
  wait "$updater_pid" 2>/dev/null || updater_rc=$?
  updater_pid=""
}

# The updater goes before the bus it talks to and the X server it draws on.
end_session() {
  [ -z "$updater_pid" ] || stop_updater
  stop_session_bus
}
trap end_session EXIT

# The updater runs in the background, where SIGINT does not reach it: on Ctrl+C
# (and SIGTERM, SIGHUP) the driver ends it, says how it ended, and ends by the
# same signal itself.
interrupted() {
  local signal=$1 how="was not running"
  trap - INT TERM HUP
  if [ -n "$updater_pid" ]; then
    stop_updater
    if [ "$updater_rc" -gt 128 ]; then
      how="ended by SIG$(kill -l "$((updater_rc - 128))")"
    else
      how="exited with $updater_rc"
    fi
  fi
  echo "Interrupted by SIG$signal: the updater $how; the device's state: $(describe_state "$state")" >&2
  end_session
  trap - EXIT
  kill -s "$signal" $$
}
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064 # the signal's name is meant to be expanded now
  trap "interrupted $signal" "$signal"
done

start_session_bus

start_updater "$exe"
wait_for_button 60 UPDATE RESCAN RETRY QUIT FINISH ||
  fail "no page with a button after ${waited_s} s; the window shows: $(shown)$(reader_said)"
before=$(describe_state "$state")
if [ "$button" != UPDATE ]; then
  if [ "$(label_before 'Installed Firmware')" = "$(label_before 'Updater Firmware')" ]; then
    echo "FAIL: no update offered: the device is already up to date; the window shows: $(shown)" >&2
  else
    echo "FAIL: no update offered; the window shows: $(shown)" >&2
  fi
  quit_updater
  exit 1
fi
# In run-time mode, or in DFU mode where an interrupted update left it.
case $before in
  "version=0.3.1 mode="*) ;;
  *) fail "UPDATE offered, but the device's state is $before" ;;
esac
[ "$(label_before 'Installed Firmware')" = 0.3.1 ] || fail "UPDATE offered, but the window shows: $(shown)"
echo "The window offers UPDATE for firmware 0.3.1; clicking UPDATE"
click UPDATE

# The updating page shows no button; the dialog's Yes and No ask to wait longer.
poll_s=1
wait_for_button "$timeout_s" FINISH RETRY QUIT Yes No ||
  fail "no end page after ${waited_s} s; the window shows: $(shown)$(reader_said)"
if [ "$button" != FINISH ]; then
  echo "FAIL: the update failed; the window shows: $(shown)" >&2
  quit_updater
  exit 1
fi
echo "Success page: $(shown)"
wait_for_state "$state" 'version=0.3.2 mode=runtime' 30 || fail "success page, but the device's state is $(describe_state "$state")"
click FINISH
wait_ended "$updater_pid" 30 || fail "the updater still runs 30 s after FINISH"
updater_rc=0
wait "$updater_pid" || updater_rc=$?
updater_pid=""
[ "$updater_rc" -eq 0 ] || fail "the updater exited with $updater_rc after FINISH"
echo "OK: updated from 0.3.1 to 0.3.2 (device state: $(describe_state "$state"); the updater exited with 0)"

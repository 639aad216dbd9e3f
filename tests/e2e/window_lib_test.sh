#!/usr/bin/env bash
# The window helpers of the demo's driver say why they fail: a click on a
# button that the last reading did not show fails naming the button and what
# the window showed, with what the window reader said on standard error.
#
#   window_lib_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"

# Runs a command in a subshell (fail exits it); sets out and rc.
run() {
  rc=0
  out=$( ("$@") 2>&1) || rc=$?
}

# A reading of a process that is on no accessibility bus: no bus at all here.
reading_without_a_bus() {
  unset DBUS_SESSION_BUS_ADDRESS
  updater_pid=$$
  read_window
  updater_pid=""
  click UPDATE
}

# A reading with a page of one button.
reading_of_a_page() {
  window=$(printf 'label\tCurrently there is no newer firmware.\nbutton\tQUIT\t430\t320\n')
  reader_errors=""
  click UPDATE
}

cases=(
  "reading_without_a_bus|^FAIL: no button UPDATE to click; the window shows: \"\"; the window reader said: window_reader.py: .+"
  "reading_of_a_page|^FAIL: no button UPDATE to click; the window shows: \"Currently there is no newer firmware.\" \[QUIT\]$"
)
for case in "${cases[@]}"; do
  name=${case%%|*}
  expected=${case#*|}
  run "$name"
  echo "== $name: status $rc: $out"
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  grep -Eq "$expected" <<<"$out" || fail "$name: not the message expected ($expected)"
done
echo "OK: a failed click says why"

#!/usr/bin/env bash
# The window helpers of the demo's driver:
#   clicks: a click on a button that the last reading did not show fails naming
#     the button and what the window showed, with what the window reader said on
#     standard error;
#   waits: a wait for a button ends at its deadline in seconds, and says how
#     many, with a window reader that is slow at each reading or that never
#     answers.
#
#   window_lib_test.sh clicks|waits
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

clicks() {
  local cases=(
    "reading_without_a_bus|^FAIL: no button UPDATE to click; the window shows: \"\"; the window reader said: window_reader.py: .+"
    "reading_of_a_page|^FAIL: no button UPDATE to click; the window shows: \"Currently there is no newer firmware.\" \[QUIT\]$"
  )
  local case name expected
  for case in "${cases[@]}"; do
    name=${case%%|*}
    expected=${case#*|}
    run "$name"
    echo "== $name: status $rc: $out"
    [ "$rc" -eq 1 ] || fail "$name: status $rc"
    grep -Eq "$expected" <<<"$out" || fail "$name: not the message expected ($expected)"
  done
  echo "OK: a failed click says why"
}

# Readers named in the cases below, each one process (what the reader's bound
# stops). A reading takes 2 s, and never shows a button:
# shellcheck disable=SC2034 # used by name
slow_reader=(bash -c 'echo "window_reader.py: not on the bus yet" >&2; exec sleep 2' _)
# No reading ever ends:
# shellcheck disable=SC2034 # used by name
stuck_reader=(bash -c 'exec sleep 300' _)

# A wait for a button that never shows, with the given reader; prints the wait's
# status, the seconds it said it waited, the milliseconds it took and what the
# reader said last.
#   wait_with SECONDS READER
wait_with() {
  local timeout=$1 reader="$2[@]" start rc=0
  window_reader=("${!reader}")
  updater_pid=$$
  start=$(date +%s%N)
  wait_for_button "$timeout" UPDATE || rc=$?
  updater_pid=""
  echo "$rc $waited_s $((($(date +%s%N) - start) / 1000000)) $reader_errors"
}

waits() {
  # name|deadline (s)|reader|what the reader said (regular expression; the
  # reading at the deadline may be cut)
  local cases=(
    "slow at each reading|5|slow_reader|^window_reader.py: not on the bus yet( window_reader.py had not ended [0-9.]+ s after its start; stopped)?$"
    "never answering|3|stuck_reader|^window_reader.py had not ended [0-9.]+ s after its start; stopped$"
  )
  local case name timeout reader expected status waited elapsed_ms said
  for case in "${cases[@]}"; do
    IFS='|' read -r name timeout reader expected <<<"$case"
    # In a process of its own, stopped if it outlives its deadline by far.
    rc=0
    out=$(timeout -k 5 60 "$0" wait_with "$timeout" "$reader" 2>&1) || rc=$?
    echo "== a reader $name, a deadline of $timeout s: $out"
    [ "$rc" -eq 0 ] || fail "a reader $name: the wait had not ended 60 s after it started (status $rc)"
    read -r status waited elapsed_ms said <<<"$out"
    [ "$status" -eq 1 ] || fail "a reader $name: the wait ended with status $status, not 1"
    # A reading near the deadline is given a second, and stopped a second past
    # that; more is a wait that did not count its time.
    [ "$elapsed_ms" -le $(((timeout + 3) * 1000)) ] ||
      fail "a reader $name: a wait of $timeout s took $elapsed_ms ms"
    if [ "$waited" -lt "$timeout" ] || [ "$waited" -gt $((elapsed_ms / 1000 + 1)) ]; then
      fail "a reader $name: a wait of $timeout s that took $elapsed_ms ms said it waited $waited s"
    fi
    grep -Eq "$expected" <<<"$said" || fail "a reader $name: what the reader said is lost ($expected): $said"
  done
  echo "OK: a wait ends at its deadline in seconds with a slow or a stuck reader"
}

case ${1:-} in
  clicks | waits) "$1" ;;
  wait_with) wait_with "$2" "$3" ;;
  *) echo "usage: $0 clicks|waits" >&2; exit 2 ;;
esac

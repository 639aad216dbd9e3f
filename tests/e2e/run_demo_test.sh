#!/usr/bin/env bash
# The README's demo, as a new user runs it: `./scripts/run.sh --demo` twice in a
# row, each a real update from 0.3.1; then with OV_SIM_STATE_FILE naming a new
# file (an update that leaves 0.3.2 there) and once more with that file, where
# it must report the device already up to date, exit non-zero and never say OK.
#
#   run_demo_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
unset OV_SIM_DEVICES OV_SIM_STATE_FILE OV_SIM_TIME_SCALE DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the demo; sets out and rc.
demo() {
  rc=0
  out=$("$@" ./scripts/run.sh --demo 2>&1) || rc=$?
  printf '%s\n' "$out" | sed 's/^/  | /'
}

for run in 1 2; do
  echo "== demo run $run"
  demo env
  [ "$rc" -eq 0 ] || fail "demo run $run exited with $rc"
  grep -q '^The window offers UPDATE for firmware 0.3.1' <<<"$out" || fail "demo run $run: no update from 0.3.1"
  [ "$(tail -n1 <<<"$out")" = "OK: updated from 0.3.1 to 0.3.2 (device state: version=0.3.2 mode=runtime; the updater exited with 0)" ] ||
    fail "demo run $run does not end OK"
done

echo "== demo with OV_SIM_STATE_FILE, new file"
demo env OV_SIM_STATE_FILE="$work/meridan.state"
[ "$rc" -eq 0 ] || fail "demo on a new state file exited with $rc"

echo "== demo with OV_SIM_STATE_FILE at a device with 0.3.2"
demo env OV_SIM_STATE_FILE="$work/meridan.state"
[ "$rc" -ne 0 ] || fail "exit status 0 on a device that is already up to date"
! grep -q '^OK' <<<"$out" || fail "said OK on a device that is already up to date"
grep -q '^FAIL: no update offered: the device is already up to date; the window shows: .*Currently there is no newer firmware.*\[QUIT\]$' <<<"$out" ||
  fail "did not say what it saw"
grep -q 'firmware 0.3.2 in runtime mode, from its state file' <<<"$out" || fail "the bus line does not say 0.3.2"
echo "OK: two demos updated from 0.3.1; the third, on a device with 0.3.2, failed and said why"

#!/usr/bin/env bash
# The README's demo, as a new user runs it: `./scripts/run.sh --demo` twice in a
# row, each a real update from 0.3.1; then with OV_SIM_STATE_FILE naming a new
# file (an update that leaves 0.3.2 there) and once more with that file, where
# it must report the device already up to date, exit non-zero and never say OK.
# Each OK is checked against the device's state file itself. A demo started
# while another holds the demo's state file stops and leaves that file alone.
# Last, the demo's driver on a device whose update fails must say so, exit
# non-zero and never say OK.
#
#   run_demo_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# shellcheck source=blackbox_lib.sh
source tests/e2e/blackbox_lib.sh
unset OV_SIM_DEVICES OV_SIM_STATE_FILE OV_SIM_TIME_SCALE DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command and shows its output; sets out and rc.
run_shown() {
  rc=0
  out=$("$@" 2>&1) || rc=$?
  printf '%s\n' "$out" | sed 's/^/  | /'
}

for run in 1 2; do
  echo "== demo run $run"
  run_shown ./scripts/run.sh --demo
  [ "$rc" -eq 0 ] || fail "demo run $run exited with $rc"
  grep -q '^The window offers UPDATE for firmware 0.3.1' <<<"$out" || fail "demo run $run: no update from 0.3.1"
  [ "$(tail -n1 <<<"$out")" = "OK: updated from 0.3.1 to 0.3.2 (device state: version=0.3.2 mode=runtime; the updater exited with 0)" ] ||
    fail "demo run $run does not end OK"
  [ "$(describe_state build/default/run/demo.state)" = "version=0.3.2 mode=runtime" ] ||
    fail "demo run $run said OK, but the device's state is $(describe_state build/default/run/demo.state)"
done

echo "== demo while another demo holds its device's state file"
cp build/default/run/demo.state "$work/demo.before"
run_shown flock build/default/run/demo.state.lock ./scripts/run.sh --demo
[ "$rc" -eq 2 ] || fail "a demo beside another one exited with $rc, not 2"
grep -qF "demo.state is in use by another demo" <<<"$out" || fail "a demo beside another one did not say why it stopped"
cmp -s build/default/run/demo.state "$work/demo.before" || fail "a demo beside another one changed its state file"

echo "== demo with OV_SIM_STATE_FILE, new file"
run_shown env OV_SIM_STATE_FILE="$work/meridan.state" ./scripts/run.sh --demo
[ "$rc" -eq 0 ] || fail "demo on a new state file exited with $rc"
[ "$(describe_state "$work/meridan.state")" = "version=0.3.2 mode=runtime" ] ||
  fail "the demo on a new state file left the device's state at $(describe_state "$work/meridan.state")"

echo "== demo with OV_SIM_STATE_FILE at a device with 0.3.2"
run_shown env OV_SIM_STATE_FILE="$work/meridan.state" ./scripts/run.sh --demo
[ "$rc" -ne 0 ] || fail "exit status 0 on a device that is already up to date"
! grep -q '^OK' <<<"$out" || fail "said OK on a device that is already up to date"
grep -q '^FAIL: no update offered: the device is already up to date; the window shows: .*Currently there is no newer firmware.*\[QUIT\]$' <<<"$out" ||
  fail "did not say what it saw"
grep -q 'firmware 0.3.2 in runtime mode, from its state file' <<<"$out" || fail "the bus line does not say 0.3.2"

echo "== the demo's driver on a device that reports an error on the last block"
run_shown env OV_SIM_TIME_SCALE=10 OV_SIM_STATE_FILE="$work/failing.state" \
  OV_SIM_DEVICES="serial=OV3LX4-000123,version=0.3.1,fault=status:phase=download:block=87:value=7" \
  ./tests/e2e/drive_update.sh build/default/app/mv3lx4-updater "$work/failing.state"
[ "$rc" -ne 0 ] || fail "exit status 0 after a failed update"
! grep -q '^OK' <<<"$out" || fail "said OK after a failed update"
grep -q '^FAIL: the update failed; the window shows: .*An error occurred while updating.*\[QUIT\]$' <<<"$out" ||
  fail "did not say what it saw"
case $(describe_state "$work/failing.state") in
  "version=0.3.1 "*) ;;
  *) fail "the failed update left the device's state at $(describe_state "$work/failing.state")" ;;
esac
echo "OK: three demos updated from 0.3.1; one on a device with 0.3.2 and one on a failing device failed and said why"

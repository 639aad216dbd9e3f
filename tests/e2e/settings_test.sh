#!/usr/bin/env bash
# The simulated platform's settings as a run of the built updater meets them:
# a malformed or out-of-range one stops the program within seconds, before any
# window, with a message naming the setting and its text; good ones still open
# the window.
#
#   settings_test.sh <updater executable>
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/with-xvfb.sh" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'ov-meridan-state 1\nmode runtime\nversion 0.3.2\n' >"$work/corrupt.state"
echo '{"version": "0.3.1"}' >"$work/meridan.json"
device="serial=OVSET0001,version=0.3.1"
failures=0

# Runs the updater with the given environment; sets rc, window (1 when it showed
# one) and err (its standard error). Ends it once it has shown its window.
run_updater() {
  rc="" window=0
  env "$@" QT_QPA_PLATFORM=xcb "$exe" 2>"$work/err" &
  local pid=$!
  for _ in $(seq 1 300); do
    if xdotool search --onlyvisible --pid "$pid" --name . >/dev/null 2>&1; then
      window=1
      kill "$pid"
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    rc=timeout
  fi
  rc=${rc:-0}
  wait "$pid" || rc=$?
  err=$(cat "$work/err")
}

bad() {
  local what=$1 expected=$2
  shift 2
  local start=$SECONDS
  run_updater "$@"
  local problem=""
  [ "$window" -eq 0 ] || problem="a window opened"
  [ "$rc" != 0 ] && [ "$rc" != timeout ] || problem="exit status $rc"
  grep -qF -- "$expected" <<<"$err" || problem="message \"$err\" lacks '$expected'"
  [ $((SECONDS - start)) -le 5 ] || problem="took $((SECONDS - start)) s"
  if [ -n "$problem" ]; then
    echo "FAIL: $what: $problem"
    failures=$((failures + 1))
  else
    echo "ok: $what: exit $rc, $err"
  fi
}

good() {
  local what=$1
  shift
  run_updater "$@"
  if [ "$window" -eq 1 ]; then
    echo "ok: $what: window shown"
  else
    echo "FAIL: $what: no window (exit $rc): $err"
    failures=$((failures + 1))
  fi
}

for scale in abc 0 -1 inf nan "" 1e-300 1e300; do
  bad "OV_SIM_TIME_SCALE='$scale'" "OV_SIM_TIME_SCALE=\"$scale\": the platform clock's speed is a plain number from 0.01 to 10000" \
    OV_SIM_TIME_SCALE="$scale" OV_SIM_DEVICES="$device"
done
bad "malformed OV_SIM_DEVICES" 'OV_SIM_DEVICES: device 2: version="0.3.x"' \
  OV_SIM_DEVICES="$device;serial=OVSET0002,version=0.3.x"
bad "corrupt state file" "$work/corrupt.state:3: bad line \"version 0.3.2\"" \
  OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$work/corrupt.state"
bad "not a state file" "$work/meridan.json:1: not a simulated Meridan's state file" \
  OV_SIM_DEVICES="$device,state=$work/meridan.json"

for scale in 0.5 1 10 1000; do
  good "OV_SIM_TIME_SCALE=$scale" OV_SIM_TIME_SCALE="$scale" OV_SIM_DEVICES="$device"
done
good "empty OV_SIM_DEVICES" OV_SIM_DEVICES=

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "OK: every case"

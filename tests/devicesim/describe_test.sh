#!/usr/bin/env bash
# ovsim-describe, which run.sh prints the bus with: each device as the next
# start will find it, from its settings and its state file, read by the
# simulator's own reader; a bad setting or file stops it as it stops the updater.
#
#   describe_test.sh <ovsim-describe executable>
set -euo pipefail
describe=$1
unset OV_SIM_DEVICES OV_SIM_STATE_FILE OV_SIM_TIME_SCALE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

image=$(head -c 357632 /dev/zero | od -An -v -tx1 | tr -d ' \n')
# state_file NAME SERIAL MODE STATE VERSION NEXT-BLOCK RECEIVED
state_file() {
  printf 'ov-meridan-state 2\nserial %s\nmode %s\nstate %s\nstatus 0\nversion %s\nvalid 1\nnext-block %s\ninstalled %s\nreceived %s\nrestart -\n' \
    "$2" "$3" "$4" "$5" "$6" "$image" "$7" >"$work/$1"
}
# Updated to 0.3.2 and restarted.
state_file updated OV24A0001 runtime 0 50 0 -
# Manifestation over, waiting for its restart (dfuMANIFEST-WAIT-RESET).
state_file manifested OV24A0001 dfu 8 50 0 -
# A download begun at block 3 in 1-byte blocks.
state_file from-block-3 OV24A0001 dfu 5 49 5 0102
state_file bad OV24A0001 dfu 5 49 7 -

# expect WHAT STATUS EXPECTED ENV...: the exit status, and the output holds EXPECTED.
expect() {
  local what=$1 status=$2 line=$3 rc=0 out
  shift 3
  out=$(env "$@" "$describe" 2>&1) || rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qF -- "$line" <<<"$out"; then
    echo "FAIL: $what: exit $rc, wanted $status and '$line':"
    printf '%s\n' "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  else
    echo "ok: $what: $line"
  fi
}

# What lies in the folder of the state files, on one line.
names() { find "$work" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' '; }
before=$(names)

expect "a device in run-time mode" 0 \
  "  version=0.3.1: firmware 0.3.2 in runtime mode, from its state file $work/updated" \
  OV_SIM_DEVICES=version=0.3.1 OV_SIM_STATE_FILE="$work/updated"
expect "a device that restarts by itself" 0 \
  "  version=0.3.1: firmware 0.3.2 in runtime mode, from its state file $work/manifested" \
  OV_SIM_DEVICES=version=0.3.1 OV_SIM_STATE_FILE="$work/manifested"
expect "a device that waits for a bus reset" 0 \
  "  will-detach=0: firmware 0.3.2 in dfu mode (dfuMANIFEST-WAIT-RESET), from its state file $work/manifested" \
  OV_SIM_DEVICES=will-detach=0 OV_SIM_STATE_FILE="$work/manifested"
expect "a download begun at block 3" 0 \
  "  serial=OV24A0001,transfer-size=1,state=$work/from-block-3: firmware 0.3.1 in dfu mode (dfuDNLOAD-IDLE, 2 of 357632 bytes of an image received), from its state file $work/from-block-3" \
  OV_SIM_DEVICES="serial=OV24A0001,transfer-size=1,state=$work/from-block-3"
# Several devices: each has its own file beside the common name, the default
# serial number included.
expect "the default serial number's file" 0 "  version=0.3.0: new state file $work/m.OV24A0001" \
  OV_SIM_DEVICES="serial=OV2;version=0.3.0" OV_SIM_STATE_FILE="$work/m"
expect "no state file" 0 "  serial=OV1: no state file" OV_SIM_DEVICES=serial=OV1
expect "an empty bus" 0 \
  "Simulated bus: empty (OV_SIM_DEVICES is set but empty): the window shows its no-device page." OV_SIM_DEVICES=
expect "a bad state file" 2 \
  "ovsim: state file $work/bad:8: next-block 7 without a received image" \
  OV_SIM_DEVICES=version=0.3.1 OV_SIM_STATE_FILE="$work/bad"
expect "a bad setting" 2 \
  "ovsim: OV_SIM_DEVICES: device 1: serial given twice (\"OV1\", then \"OV2\"); only fault may be given more than once" \
  OV_SIM_DEVICES=serial=OV1,serial=OV2
# A program that only describes leaves nothing behind: no new state file, no
# NAME.lock beside a file, existing or not.
if [ "$(names)" != "$before" ]; then
  echo "FAIL: it left files behind: $(names), not $before"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "OK: every case"

#!/usr/bin/env bash
# The simulated platform's settings as a run of the built updater meets them:
# a malformed or out-of-range one stops the program within seconds, before any
# window, with exit status 2 and a one-line message naming the setting (or the
# state file) and its text; a refused state file is left byte for byte as it
# was; good ones still open the window.
#
#   settings_test.sh <updater executable>
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/with-xvfb.sh" "$0" "$@"
fi

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
printf 'ov-meridan-state 1\nmode runtime\nversion 0.3.2\n' >"$work/corrupt.state"
echo '{"version": "0.3.1"}' >"$work/meridan.json"
device="serial=OVSET0001,version=0.3.1"
failures=0
# How a bad case's updater is started (see unprivileged below).
runner=()

# Runs the updater with the given environment; sets rc, window (1 when it showed
# one) and err (its standard error). Ends it once it has shown its window.
run_updater() {
  rc="" window=0
  "${runner[@]}" env "$@" QT_QPA_PLATFORM=xcb "$exe" 2>"$work/err" &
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
  [ "$rc" = 2 ] || problem="exit status $rc"
  grep -qF -- "$expected" <<<"$err" || problem="message \"$err\" lacks '$expected'"
  [ "$(wc -l <"$work/err")" -eq 1 ] || problem="not one line: \"$err\""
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
bad "corrupt state file" "$work/corrupt.state:3: version \"0.3.2\": not a plain decimal number" \
  OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$work/corrupt.state"
bad "not a state file" "$work/meridan.json:1: not a simulated Meridan's state file" \
  OV_SIM_DEVICES="$device,state=$work/meridan.json"

bad "serial number with a line feed" 'OV_SIM_DEVICES: device 1: serial="OVSET\n0001": control characters are not allowed' \
  OV_SIM_DEVICES="serial=OVSET
0001"
# U+009B is the C1 form of ESC [: a control character too.
bad "serial number with U+009B" 'OV_SIM_DEVICES: device 1: serial="OVSET\xc2\x9b0001": control characters are not allowed' \
  OV_SIM_DEVICES=$'serial=OVSET\xc2\x9b0001'
# Only fault rules add up; any other key given twice is refused, naming it.
bad "serial given twice" 'OV_SIM_DEVICES: device 1: serial given twice ("OVA", then "OVB")' \
  OV_SIM_DEVICES="serial=OVA,serial=OVB"
bad "busy given twice" 'OV_SIM_DEVICES: device 2: busy given twice ("1", then "2")' \
  OV_SIM_DEVICES="$device;serial=OVSET0002,busy=1,busy=2"

# State files. Each bad one is refused naming the file and left as it was.
# Root may read and write anything: the cases of permissions run as nobody.
unprivileged=()
if [ "$(id -u)" -eq 0 ]; then
  unprivileged=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
chmod 711 "$work"
shared=$work/shared
mkdir -m 777 "$shared"
hex_of() { head -c "$1" /dev/zero | od -An -v -tx1 | tr -d ' \n'; }
image=$(hex_of 357632)
good_state() {
  printf 'ov-meridan-state 2\nserial OVSET0001\nmode %s\nstate %s\nstatus 0\nversion 50\nvalid 1\nnext-block %s\ninstalled %s\nreceived %s\nrestart -\n' \
    "$@"
}
state_case() {
  local name=$1
  shift
  good_state "$@" >"$work/$name.state"
}
state_case good runtime 0 0 "$image" -
head -n1 "$work/good.state" >"$work/header-only.state"
{ head -n5 "$work/good.state"; printf 'version 5'; } >"$work/cut-in-version.state"
head -c 100000 "$work/good.state" >"$work/cut-in-image.state"
sed 's/^version 50$/version 50\x00text/' "$work/good.state" >"$work/nul.state"
{ cat "$work/good.state"; echo "mode runtime"; } >"$work/twice.state"
sed 's/^version 50$/version +50/' "$work/good.state" >"$work/sign.state"
sed 's/^serial OVSET0001$/serial OVOTHER01/' "$work/good.state" >"$work/other-serial.state"
state_case small-image runtime 0 0 "$(hex_of 500)" -
state_case big-received dfu 5 88 "$image" "$(hex_of 357633)"
cp "$work/good.state" "$shared/unreadable.state"
chmod 000 "$shared/unreadable.state"
mkfifo "$work/fifo.state"
mkdir -m 555 "$work/read-only"

# bad_state WHAT EXPECTED FILE ENV...: as bad, and FILE unchanged.
bad_state() {
  local what=$1 expected=$2 file=$3
  shift 3
  local before=""
  if [ -f "$file" ] && [ -r "$file" ]; then
    before=$work/before
    cp "$file" "$before"
  fi
  local failed=$failures
  bad "$what" "$expected" "$@"
  if [ -n "$before" ] && ! cmp -s "$before" "$file"; then
    echo "FAIL: $what: the file was changed"
    failures=$((failed + 1))
  fi
}

for c in "fifo|: is a FIFO, not a state file" "header-only|: no serial line" \
  "cut-in-version|:6: the file ends in the middle of a line" "cut-in-image|:9: the file ends in the middle of a line" \
  "nul|:6: control character in \"version 50\x00text\"" "twice|:12: mode given twice" \
  "sign|:6: version \"+50\": not a plain decimal number" \
  "other-serial|:2: written for the device with serial number \"OVOTHER01\"" \
  "small-image|:9: an installed image of 500 bytes" "big-received|:10: line longer than any the device writes"; do
  name=${c%%|*}
  bad_state "state file: $name" "state file $work/$name.state${c#*|}" "$work/$name.state" \
    OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$work/$name.state"
done
bad_state "state file: /dev/zero" "state file /dev/zero: is a device, not a state file" /dev/zero \
  OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE=/dev/zero
# Refused without reading it: an endless file costs no memory.
peak_kb=$(OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE=/dev/zero timeout 10 \
  /usr/bin/time -f '%M' "$exe" 2>&1 >/dev/null | tail -n1) || true
if [ "${peak_kb:-0}" -lt 262144 ]; then
  echo "ok: /dev/zero: peak memory $peak_kb kB"
else
  echo "FAIL: /dev/zero: peak memory $peak_kb kB"
  failures=$((failures + 1))
fi
# A regular file of 400 MB whose second line never ends (sparse: NUL bytes
# to the end) is refused once that line passes the longest the device writes,
# not after it has been read.
long_line=$work/long-line.state
printf 'ov-meridan-state 2\nserial ' >"$long_line"
truncate -s 400M "$long_line"
bad_state "state file: one endless line" "state file $long_line:2: line longer than any the device writes" \
  "$long_line" OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$long_line"
peak_kb=$(OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$long_line" timeout 20 \
  /usr/bin/time -f '%M' "$exe" 2>&1 >/dev/null | tail -n1) || true
if [ "${peak_kb:-0}" -lt 102400 ]; then
  echo "ok: one endless line: peak memory $peak_kb kB"
else
  echo "FAIL: one endless line in a 400 MB file: peak memory $peak_kb kB"
  failures=$((failures + 1))
fi
rm -f "$long_line"
bad_state "state file: a missing folder" "the folder $work/missing of $work/missing/m.state does not exist" "$work/missing" \
  OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$work/missing/m.state"
[ ! -e "$work/missing" ] || { echo "FAIL: the missing folder was made"; failures=$((failures + 1)); }
bad_state "state file: two devices on one file" "state file $work/good.state: used by both" "$work/good.state" \
  OV_SIM_DEVICES="$device,state=$work/good.state;serial=OVSET0002,state=$work/good.state"
# A copy that nobody can run wherever the build tree lies; these cases end
# before the program needs anything beside it.
built_exe=$exe
exe=$work/updater
cp "$built_exe" "$exe"
chmod 755 "$exe"
runner=("${unprivileged[@]}")
bad_state "state file: unreadable" "state file $shared/unreadable.state: cannot be read: Permission denied" \
  "$shared/unreadable.state" OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$shared/unreadable.state"
bad_state "state file: an unwritable folder" "the folder $work/read-only of $work/read-only/m.state cannot be written" \
  "$work/read-only/m.state" OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$work/read-only/m.state"
runner=()
exe=$built_exe
chmod 600 "$shared/unreadable.state"
cmp -s "$shared/unreadable.state" "$work/good.state" || { echo "FAIL: the unreadable file was changed"; failures=$((failures + 1)); }

good "a state file with 0.3.2" OV_SIM_DEVICES="$device" OV_SIM_STATE_FILE="$work/good.state"
for scale in 0.5 1 10 1000; do
  good "OV_SIM_TIME_SCALE=$scale" OV_SIM_TIME_SCALE="$scale" OV_SIM_DEVICES="$device"
done
good "empty OV_SIM_DEVICES" OV_SIM_DEVICES=
good "two fault rules" OV_SIM_DEVICES="$device,fault=stall:req=getstatus:count=1,fault=come-back-late:value=9000"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "OK: every case"

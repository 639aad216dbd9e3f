#!/usr/bin/env bash
# The demo's driver told to stop (SIGTERM, here to the X server wrapper that it
# runs in) while its updater ignores SIGTERM: it waits a bounded time for the
# updater, kills it and says so, reports how the updater ended, and leaves
# nothing running.
#
#   drive_update_stop_test.sh <updater executable>
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'kill_session; rm -rf "$work"' EXIT

# The updater with SIGTERM ignored (kept across exec).
cat >"$work/deaf-updater" <<END
#!/usr/bin/env bash
trap '' TERM
exec "$exe" "\$@"
END
chmod +x "$work/deaf-updater"

export OV_SIM_DEVICES="serial=OVDS00001,version=0.3.1,state=$work/meridan.state"
out=$work/out
setsid "$here/drive_update.sh" "$work/deaf-updater" "$work/meridan.state" >"$out" 2>&1 &
session=$!
deadline=$((SECONDS + 60))
until grep -q '^The window offers UPDATE' "$out"; do
  [ "$SECONDS" -lt "$deadline" ] || { sed 's/^/  | /' "$out"; fail "no UPDATE offered within 60 s"; }
  kill -0 "$session" 2>/dev/null || { sed 's/^/  | /' "$out"; fail "the driver ended before UPDATE was offered"; }
  sleep 0.1
done
kill -TERM "$session"
deadline=$((SECONDS + 120))
while kill -0 "$session" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.5
done
kill -0 "$session" 2>/dev/null && { sed 's/^/  | /' "$out"; fail "still running 120 s after SIGTERM: $(left_running)"; }
rc=0
wait "$session" 2>/dev/null || rc=$?
sed 's/^/  | /' "$out"
[ "$rc" -eq 143 ] || fail "ended with status $rc, not by SIGTERM"
grep -qx 'The updater still ran 30 s after SIGTERM; killing it' "$out" || fail "no line saying that the updater was killed"
grep -q '^Interrupted by SIGTERM: the updater ended by SIGKILL' "$out" || fail "no line saying how the updater ended"
deadline=$((SECONDS + 5))
while [ -n "$(left_running)" ] && [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.1
done
left=$(left_running)
[ -z "$left" ] || fail "left running: $left"
session=""
echo "OK: the driver killed an updater deaf to SIGTERM after 30 s, said so, and left nothing running"

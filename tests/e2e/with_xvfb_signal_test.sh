#!/usr/bin/env bash
# with-xvfb.sh sent SIGTERM or SIGHUP alone (to its process, not its group), as
# a service manager or a closed terminal's shell sends it: its command must end
# before its X server, nothing of the run may be left running, and the script
# must end by that signal. The commands hold an X connection: the updater with
# its window, and xdotool waiting for a window that never comes. Sent SIGKILL
# alone, as a CI runner or timeout -k sends it, with its output piped to cat:
# cat must end at once, and nothing of the run may be left running, nor in its
# temporary folder.
#
#   with_xvfb_signal_test.sh <updater executable>
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
with_xvfb=$here/../../scripts/with-xvfb.sh
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'kill_session; rm -rf "$work"' EXIT

# Waits until the command is connected to its X server: the updater shows its
# window; the X client prints "ready".
wait_ready() {
  local name=$1 out=$2 deadline=$((SECONDS + 60)) pid
  while :; do
    if [ "$name" = updater ]; then
      pid=$(pgrep -s "$session" -x mv3lx4-updater || true)
      [ -n "$pid" ] && DISPLAY=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p') \
        xdotool search --onlyvisible --pid "$pid" --name "$window_title" >/dev/null 2>&1 && return 0
    else
      grep -qsx ready "$out" && return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || { sed 's/^/  | /' "$out"; fail "$name was not ready within 60 s"; }
    kill -0 "$session" 2>/dev/null || { sed 's/^/  | /' "$out"; fail "with-xvfb.sh ended before $name was ready"; }
    sleep 0.1
  done
}

# What the run left behind ends with it, but need not be gone at once.
#   nothing_left_running WHEN
nothing_left_running() {
  local deadline=$((SECONDS + 5))
  while [ -n "$(left_running)" ] && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  local left
  left=$(left_running)
  [ -z "$left" ] || fail "$1: left running: $left"
}

signal_case() {
  local signal=$1 name=$2
  shift 2
  echo "== SIG$signal to with-xvfb.sh alone, running $name"
  local out=$work/$name.$signal.out
  setsid "$with_xvfb" "$@" >"$out" 2>&1 &
  session=$!
  wait_ready "$name" "$out"
  kill -s "$signal" "$session"
  local deadline=$((SECONDS + 60))
  while kill -0 "$session" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  kill -0 "$session" 2>/dev/null && fail "$name: with-xvfb.sh still runs 60 s after SIG$signal: $(left_running)"
  local rc=0
  wait "$session" 2>/dev/null || rc=$?
  sed 's/^/  | /' "$out"
  [ "$rc" -eq $((128 + $(kill -l "$signal"))) ] || fail "$name: with-xvfb.sh ended with status $rc, not by SIG$signal"
  nothing_left_running "$name: after SIG$signal"
  ! grep -E "XIO:|X connection to .* broken|X11 connection broke|X server connection broke|Can't open display|could not connect to display" "$out" ||
    fail "$name: the command lost its X server before it ended"
  session=""
}

# shellcheck disable=SC2016 # expanded by the command's own shell
xclient=(bash -c 'xdpyinfo >/dev/null && echo ready && exec xdotool search --sync --name "no window has this name"')
for signal in TERM HUP; do
  # On an empty bus: nothing is saved.
  signal_case "$signal" updater env OV_SIM_DEVICES= QT_QPA_PLATFORM=xcb "$exe"
  signal_case "$signal" xdotool "${xclient[@]}"
done
# Its command holds none of the pipe: only what the script left could keep cat
# waiting.
kill_case() {
  echo "== SIGKILL to with-xvfb.sh alone, its output piped to cat"
  local out=$work/kill.out tmp=$work/kill.tmp script
  mkdir "$tmp"
  # shellcheck disable=SC2016 # expanded by the command's own shell
  setsid env TMPDIR="$tmp" bash -c '"$1" sh -c "echo ready; exec sleep 100 >/dev/null 2>&1" | cat' _ "$with_xvfb" \
    >"$out" 2>&1 &
  session=$!
  wait_ready sleep "$out"
  script=$(pgrep -P "$session" -f with-xvfb.sh) || fail "no with-xvfb.sh in the run: $(left_running)"
  kill -KILL "$script"
  local deadline=$((SECONDS + 20))
  while kill -0 "$session" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  kill -0 "$session" 2>/dev/null && fail "cat still runs 20 s after SIGKILL to with-xvfb.sh: $(left_running)"
  wait "$session" 2>/dev/null || true
  sed 's/^/  | /' "$out"
  nothing_left_running "after SIGKILL"
  local left
  left=$(find "$tmp" -mindepth 1)
  [ -z "$left" ] || fail "left in the temporary folder after SIGKILL: $left"
  session=""
}
kill_case
echo "OK: with-xvfb.sh passed SIGTERM and SIGHUP on to its command, which ended before its X server;" \
  "killed, it left nothing running"

#!/usr/bin/env bash
# Ctrl+C on the README's run commands without a display, during the download:
# `./scripts/run.sh --demo` and `./scripts/run.sh` (where this test clicks
# UPDATE itself). Each runs in a session of its own and gets SIGINT as a
# terminal sends it, to the whole foreground process group. It must end by
# SIGINT with the updater ended before its X server: no crash of the updater,
# nothing of the run left running (updater, Xvfb, bus daemons, accessibility
# services), and the device left in the middle of its download. The caller's
# QT_QPA_PLATFORM is offscreen, as in many CI shells: the runs draw their window
# all the same. The plain run's updater reads this test's own session bus, where
# the test reads its window to click UPDATE once it shows.
#
#   run_ctrl_c_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# shellcheck source=blackbox_lib.sh
source tests/e2e/blackbox_lib.sh
# shellcheck source=window_lib.sh
source tests/e2e/window_lib.sh
unset OV_SIM_DEVICES OV_SIM_STATE_FILE DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
# A slower clock makes the download last seconds, far longer than the watch below.
export OV_SIM_TIME_SCALE=0.25
work=$(mktemp -d)
trap 'kill_session; stop_session_bus; rm -rf "$work"' EXIT
start_session_bus

# The run's updater once its window maps; sets updater_pid and exports its DISPLAY.
find_updater() {
  local _ pid=""
  for _ in $(seq 1 600); do
    pid=$(pgrep -s "$session" -x mv3lx4-updater || true)
    if [ -n "$pid" ]; then
      DISPLAY=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p')
      export DISPLAY
      if xdotool search --onlyvisible --pid "$pid" --name "$window_title" >/dev/null 2>&1; then
        updater_pid=$pid
        return 0
      fi
    fi
    sleep 0.1
  done
  fail "no updater window"
}

# Runs the case's command until the device has received part of the image, then
# sends SIGINT to its process group and checks how the run ended.
interrupt_case() {
  local name=$1 clicks=$2 expected=$3
  shift 3
  echo "== Ctrl+C during the download: $name"
  local state=$work/$name.state out=$work/$name.out
  # Ctrl+C reaches a foreground job with SIGINT at its default; a background job
  # of this script would ignore it.
  setsid env --default-signal=INT OV_SIM_STATE_FILE="$state" "$@" >"$out" 2>&1 &
  session=$!
  if [ "$clicks" = click ]; then
    find_updater
    wait_for_button 60 UPDATE || fail "$name: no UPDATE offered after ${waited_s} s; the window shows: $(shown)$(reader_said)"
    click UPDATE
    # Not this script's child: the run ends it.
    updater_pid=""
  fi
  local _
  for _ in $(seq 1 1200); do
    [ "$(received_bytes "$state")" -gt 0 ] && break
    kill -0 "$session" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(received_bytes "$state")" -gt 0 ] || { sed 's/^/  | /' "$out"; fail "$name: the download never started"; }
  kill -INT -- "-$session"
  for _ in $(seq 1 600); do
    kill -0 "$session" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$session" 2>/dev/null && fail "$name: still running 60 s after Ctrl+C: $(left_running)"
  local rc=0
  wait "$session" || rc=$?
  sed 's/^/  | /' "$out"
  [ "$rc" -eq 130 ] || fail "$name: ended with status $rc, not by SIGINT"
  ! grep -E 'Segmentation fault|Aborted|core dumped|corrupted|X11 connection broke|XIO:|Timers cannot be stopped' "$out" ||
    fail "$name: the updater crashed or lost its X server"
  [ -z "$expected" ] || grep -qF "$expected" "$out" || fail "$name: no line '$expected'"
  local left
  left=$(left_running)
  [ -z "$left" ] || fail "$name: left running: $left"
  case $(describe_state "$state") in
    "version=0.3.1 mode=dfu") ;;
    *) fail "$name: the device's state is $(describe_state "$state"), not in the middle of the download" ;;
  esac
  [ "$(received_bytes "$state")" -gt 0 ] || fail "$name: the device holds no part of the image"
  session=""
}

interrupt_case demo no-click "Interrupted by SIGINT: the updater ended by SIGTERM; the device's state: version=0.3.1 mode=dfu" \
  ./scripts/run.sh --demo
interrupt_case plain click "QT_QPA_PLATFORM=offscreen is set; the updater runs with xcb instead, so that its window is drawn." \
  ./scripts/run.sh
echo "OK: Ctrl+C ended both runs by SIGINT, the updater before its X server, and left nothing running"

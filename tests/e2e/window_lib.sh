# Helpers of the black-box tests that read the updater's window over the
# accessibility bus (window_reader.py) and click only buttons they have
# recognised there, with real X input events. Needs blackbox_lib.sh.
# shellcheck shell=bash

window_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Runs the calling script again in an X server of its own, so that its clicks
# reach no other window. The script starts its own session bus inside it
# (start_session_bus of blackbox_lib.sh), for an accessibility bus that serves no
# other program.
#   in_own_x_server "$0" "$@"
in_own_x_server() {
  if [ -z "${OV_DRIVE_SESSION:-}" ]; then
    export OV_DRIVE_SESSION=1
    exec "$window_lib_dir/../../scripts/with-xvfb.sh" "$@"
  fi
}

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
window=""
reader_errors=""
# The window reader, given the process and the seconds a reading may take.
window_reader=(/usr/bin/python3 "$window_lib_dir/window_reader.py")

# Reads the window into `window` (lines of window_reader.py) within the given
# seconds (10 by default); empty while it shows no button or changed while it
# was read. What the reader said on standard error goes to `reader_errors`. The
# reader bounds its own calls; one that has not ended a second later (stuck
# before its first call, or past its bound) is stopped, and that is said. It
# stays in the foreground, where Ctrl+C ends it at once.
read_window() {
  local seconds=${1:-10} err rc=0 stop_s
  stop_s=$(awk -v s="$seconds" 'BEGIN { print s + 1 }')
  err=$(mktemp)
  window=$(timeout --foreground -k 1 "$stop_s" "${window_reader[@]}" "$updater_pid" "$seconds" 2>"$err") || rc=$?
  [ "$rc" -eq 0 ] || window=""
  reader_errors=$(tail -c 2000 "$err")
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    reader_errors+="${reader_errors:+ }window_reader.py had not ended $stop_s s after its start; stopped"
  fi
  rm -f "$err"
}

# The window on one line: its texts, then its buttons in brackets.
shown() {
  awk -F'\t' '$1 == "label" { t = t (t ? " | " : "") $2 } $1 == "button" { b = b " [" $2 "]" }
              END { print "\"" t "\"" b }' <<<"$window"
}

# What the window reader said at its last reading, for a failure's message.
reader_said() {
  [ -z "$reader_errors" ] || printf '; the window reader said: %s' "$(printf '%s' "$reader_errors" | tr '\n' ' ')"
}

# The text of the label just before the given one (a version badge before its caption).
label_before() {
  awk -F'\t' -v caption="$1" '$1 == "label" { if ($2 == caption) { print prev; exit } prev = $2 }' <<<"$window"
}

# Milliseconds of the wall clock.
now_ms() {
  local us=${EPOCHREALTIME/./}
  echo $((us / 1000))
}

# Waits at most `timeout` seconds until the window shows one of the given
# buttons; sets `button` to it, and `waited_s` to the whole seconds waited. Looks
# every `poll_s` seconds: each look is a round of calls into the updater's main
# thread, given the time left (at least a second), so that a slow or stuck
# reading ends about when the wait does.
poll_s=0.2
waited_s=0
wait_for_button() {
  local timeout=$1 b start left_ms
  shift
  start=$(now_ms)
  while :; do
    left_ms=$((start + timeout * 1000 - $(now_ms)))
    [ "$left_ms" -ge 1000 ] || left_ms=1000
    read_window "$((left_ms / 1000)).$(printf %03d $((left_ms % 1000)))"
    waited_s=$((($(now_ms) - start) / 1000))
    for b in "$@"; do
      if awk -F'\t' -v b="$b" '$1 == "button" && $2 == b { found = 1 } END { exit !found }' <<<"$window"; then
        button=$b
        return 0
      fi
    done
    kill -0 "$updater_pid" 2>/dev/null || fail "the updater ended; its window showed: $(shown)$(reader_said)"
    [ "$waited_s" -lt "$timeout" ] || return 1
    sleep "$poll_s"
  done
}

# Clicks the named button of the last reading at its centre.
click() {
  local at x y
  at=$(awk -F'\t' -v b="$1" '$1 == "button" && $2 == b { print $3, $4; exit }' <<<"$window")
  [ -n "$at" ] || fail "no button $1 to click; the window shows: $(shown)$(reader_said)"
  read -r x y <<<"$at"
  xdotool mousemove "$x" "$y" click 1
}

# Ends the updater through the quit button it shows (waiting at most 10 s for it
# to end), or kills it.
quit_updater() {
  poll_s=0.2
  if wait_for_button 5 QUIT FINISH; then
    click "$button"
    wait_ended "$updater_pid" 10 || true
  fi
  if process_running "$updater_pid"; then
    kill_updater
  else
    wait "$updater_pid" || true
    updater_pid=""
  fi
}

# Helpers of the black-box tests: start the updater on an X display (and a
# session bus) and read the simulated device's state file. window_lib.sh reads
# its window and clicks the buttons it shows.
# shellcheck shell=bash

window_title="MERIDAN V3 LX4 UPDATER"
updater_pid=""
updater_rc=""

fail() {
  echo "FAIL: $*" >&2
  [ -n "$updater_pid" ] && kill -9 "$updater_pid" 2>/dev/null
  exit 1
}

# Whether the process still runs (an unreaped zombie does not).
process_running() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $stat != Z* ]]
}

# Waits at most the given seconds for the process to end; fails (status 1) if it
# still runs then.
wait_ended() {
  local pid=$1 deadline=$((SECONDS + $2))
  while process_running "$pid"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Starts the updater in the background and waits at most 30 s for its window
# to map; what it shows there is for window_lib.sh to read.
start_updater() {
  local exe=$1 window_id=""
  QT_QPA_PLATFORM=xcb "$exe" &
  updater_pid=$!
  # shellcheck disable=SC2034 # set for its callers
  updater_rc=""
  local deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    window_id=$(xdotool search --onlyvisible --pid "$updater_pid" --name "$window_title" 2>/dev/null | head -n1 || true)
    [ -n "$window_id" ] && break
    kill -0 "$updater_pid" 2>/dev/null || fail "updater ended before showing its window"
    sleep 0.1
  done
  [ -n "$window_id" ] || fail "no window titled '$window_title' within 30 s"
}

# Waits at most timeout_s seconds until the state file describes the wanted device state.
wait_for_state() {
  local state=$1 wanted=$2 deadline=$((SECONDS + $3))
  until [ "$(describe_state "$state")" = "$wanted" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Kills the updater at once, as a crash or a pulled plug would.
kill_updater() {
  kill -9 "$updater_pid"
  wait "$updater_pid" 2>/dev/null || true
  updater_pid=""
}

# "version=<a.b.c> mode=<runtime|dfu>" from the device's state file.
describe_state() {
  local state=$1
  [ -f "$state" ] || { echo "none"; return; }
  awk '$1 == "mode" { m = $2 } $1 == "version" { v = $2 }
       END { printf "version=%d.%d.%d mode=%s\n", int(v / 256), int(v / 16) % 16, v % 16, m }' "$state"
}

# Bytes of a partly written image that the device holds.
received_bytes() {
  local state=$1
  [ -f "$state" ] || { echo 0; return; }
  awk '$1 == "received" { n = ($2 == "-") ? 0 : length($2) / 2 } END { print n + 0 }' "$state"
}

# A session bus of its own for the updater's accessibility bridge. It runs in a
# process group of its own, with the accessibility services it starts, so that
# Ctrl+C in a terminal does not end them under the updater.
bus_pid=""
start_session_bus() {
  local dir address=""
  dir=$(mktemp -d)
  mkfifo "$dir/address"
  set -m
  dbus-daemon --session --nofork --print-address=3 3>"$dir/address" >/dev/null 2>&1 &
  bus_pid=$!
  set +m
  read -r address <"$dir/address" || true
  rm -rf "$dir"
  [ -n "$address" ] || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=$address
}

# Ends the session bus and the services it started, and waits for them (the
# services are not our children) at most 10 s before it kills what is left, and
# says so: SIGTERM to the group should have ended them.
stop_session_bus() {
  [ -n "$bus_pid" ] || return 0
  kill -TERM -- "-$bus_pid" 2>/dev/null || true
  wait "$bus_pid" 2>/dev/null || true
  local deadline=$((SECONDS + 10))
  while group_running "$bus_pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "The session bus's process group still ran 10 s after SIGTERM; killing it:" \
        "$(ps -e -o pgid=,stat=,args= | awk -v g="$bus_pid" '$1 == g && $2 !~ /^Z/ { $1 = ""; $2 = ""; print }' | tr '\n' ';')" >&2
      kill -KILL -- "-$bus_pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  bus_pid=""
}

# Whether a process of the group still runs (an unreaped zombie does not).
group_running() {
  ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# A run started in a session of its own (setsid); `session` is its id.
session=""

# Processes of the run's session that still run (an unreaped zombie does not).
left_running() {
  ps -e -o sid=,stat=,pid=,args= | awk -v s="$session" '$1 == s && $2 !~ /^Z/ { $1 = ""; $2 = ""; print }'
}

# Kills whatever of the run's session still runs.
kill_session() {
  [ -n "$session" ] || return 0
  # shellcheck disable=SC2046 # one process id a word
  kill -KILL $(ps -e -o sid=,pid= | awk -v s="$session" '$1 == s { print $2 }') 2>/dev/null || true
}

#!/usr/bin/env bash
# Black-box test of the built updater and the simulated device's state file:
#  1. two programs on one state file: the second stops with status 2 within
#     seconds, naming the file and the first; the first runs on, the file is
#     unchanged;
#  2. kill -9 at random moments of downloads: after each next start nothing
#     lies beside the state file but its lock file, and the file is read;
#  3. the state file on a small disk (a 400 KB tmpfs, mounted when root, else
#     skipped): the update ends on the error page, the failed save is reported
#     once, and the next start reads the file;
#  4. a symlink is followed and kept, a 0600 file stays 0600, the longest name
#     whose lock file fits is saved and a longer one refused at start-up;
#  5. refused files name their own fix: an unreadable file, a FIFO and a
#     dangling link without "delete it", a bad content with it;
#  6. another user's 0600 file started by root (root only): a start with no
#     update leaves it as it was, an update keeps its owner and mode, and that
#     user's next start is not refused;
#  7. a hard-linked second name is refused while the first runs, and the first
#     name while the second exists;
#  8. a link in a folder that cannot be written (a read-only tmpfs when root) to
#     a file in one that can is updated through;
#  9. a lock file that cannot be made for want of inodes (a tmpfs, root only)
#     names that cause.
#
#   statefile_test.sh <updater executable> [seed]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=blackbox_lib.sh
source "$here/blackbox_lib.sh"
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"
in_own_x_server "$0" "$@"

exe=$1
seed=${2:-$$}
work=$(mktemp -d)
small=""
mounts=()
# Runs under set -e too: a step that fails (killing an updater that has ended)
# must not skip the unmounts and leave a mount behind.
cleanup() {
  if [ -n "$updater_pid" ]; then kill -9 "$updater_pid" 2>/dev/null || true; fi
  stop_session_bus
  if [ -n "$small" ]; then umount "$small" 2>/dev/null || true; fi
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_session_bus
export OV_SIM_TIME_SCALE=10

# What lies in a folder, on one line.
names_in() {
  find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' '
}

# Clicks UPDATE and waits for the page the update ends on; sets button.
update_to_its_end() {
  click UPDATE
  poll_s=1
  wait_for_button 120 FINISH RETRY QUIT || fail "no end page; the window shows: $(shown)"
  poll_s=0.2
}

# Runs the updater in the foreground with the given environment for a start
# that must be refused; sets rc, seconds and err (its standard error).
#   refused_start ENV...
refused_start() {
  local start=$SECONDS
  rc=0
  "${runner[@]}" env "$@" QT_QPA_PLATFORM=xcb timeout 20 "$exe" 2>"$work/err" || rc=$?
  seconds=$((SECONDS - start))
  err=$(cat "$work/err")
}
runner=()

# A start that must be refused: status 2 within 5 s, one line holding `expected`,
# and "delete it" only where `delete` says so (yes/no).
#   expect_refused WHAT EXPECTED DELETE ENV...
expect_refused() {
  local what=$1 expected=$2 delete=$3
  shift 3
  refused_start "$@"
  [ "$rc" = 2 ] || fail "$what: exit status $rc, not 2: $err"
  [ "$seconds" -le 5 ] || fail "$what: refused only after $seconds s"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line: $err"
  grep -qF -- "$expected" <<<"$err" || fail "$what: message lacks '$expected': $err"
  if [ "$delete" = yes ]; then
    grep -qF "delete it" <<<"$err" || fail "$what: no 'delete it' for a bad content: $err"
  else
    ! grep -qF "delete it" <<<"$err" || fail "$what: says 'delete it': $err"
  fi
  echo "ok: $what: exit 2 after ${seconds}s: $err"
}

echo "== two programs on one state file"
mkdir "$work/two"
state=$work/two/meridan.state
export OV_SIM_DEVICES="serial=OVSF00001,version=0.3.1,state=$state"
start_updater "$exe"
wait_for_button 60 UPDATE || fail "no UPDATE offered; the window shows: $(shown)"
cp "$state" "$work/before"
first=$updater_pid
expect_refused "a second start" "state file $state: in use by process $first (mv3lx4-updater)" no
kill -0 "$first" 2>/dev/null || fail "the first updater ended"
wait_for_button 5 UPDATE || fail "the first updater shows no UPDATE any more: $(shown)"
cmp -s "$work/before" "$state" || fail "the second start changed the state file"
quit_updater
echo "ok: the first runs on, the file is unchanged"

echo "== kill -9 at 20 random moments of downloads (seed $seed)"
RANDOM=$seed
mkdir "$work/kills"
state=$work/kills/meridan.state
# Blocks of 30 ms (real): about 3 s of download in which to kill.
export OV_SIM_DEVICES="serial=OVSF00002,version=0.3.1,busy=300,poll-timeout=300,state=$state"
left=0
for kill_no in $(seq 1 20); do
  start_updater "$exe"
  wait_for_button 60 UPDATE QUIT FINISH RETRY || fail "start $kill_no: no page with a button: $(shown)"
  others=$(names_in "$work/kills" | tr ' ' '\n' | grep -vxE 'meridan\.state(\.lock)?' || true)
  [ -z "$others" ] || fail "start $kill_no: beside the state file: $(names_in "$work/kills")"
  if [ "$button" != UPDATE ]; then
    # Updated in full before a kill: start over with 0.3.1.
    quit_updater
    rm -f "$state"
    continue
  fi
  click UPDATE
  sleep "$((RANDOM % 4)).$((RANDOM % 10))"
  kill_updater
  [ -e "$state.tmp" ] && left=$((left + 1))
done
start_updater "$exe"
wait_for_button 60 UPDATE QUIT FINISH RETRY || fail "the last start: no page with a button: $(shown)"
beside=$(names_in "$work/kills")
[ "$beside" = "meridan.state meridan.state.lock " ] || fail "after the last start: beside the state file: $beside"
quit_updater
echo "ok: 20 kills ($left in the middle of a save); after each next start: $beside"

echo "== the state file on a small disk"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a small tmpfs needs root"
elif ! { mkdir "$work/small" && mount -t tmpfs -o size=400k tmpfs "$work/small"; }; then
  echo "skipped: a tmpfs cannot be mounted here"
else
  small=$work/small
  state=$small/meridan.state
  export OV_SIM_DEVICES="serial=OVSF00003,version=0.3.1,state=$state"
  start_updater "$exe" 2>"$work/small-err"
  wait_for_button 60 UPDATE || fail "no UPDATE offered; the window shows: $(shown)"
  update_to_its_end
  page=$(shown)
  quit_updater
  [ "$button" != FINISH ] || fail "success shown over a state file that could not be saved: $page"
  [[ $page != *successfully* ]] || fail "success shown: $page"
  reports=$(grep -c "cannot be saved" "$work/small-err" || true)
  [ "$reports" -eq 1 ] || fail "the failed save reported $reports times: $(head -c 2000 "$work/small-err")"
  grep -q "No space left on device" "$work/small-err" || fail "the report lacks its cause: $(cat "$work/small-err")"
  echo "ok: the error page: $page"
  start_updater "$exe"
  wait_for_button 60 UPDATE QUIT RETRY || fail "the next start: no page with a button: $(shown)"
  echo "ok: the next start reads the file: $(describe_state "$state"), $(shown)"
  quit_updater
  umount "$small"
  small=""
fi

echo "== a symlink, a 0600 file and long names"
mkdir "$work/disk" "$work/links"
target=$work/disk/meridan.state
link=$work/links/meridan.state
export OV_SIM_DEVICES="serial=OVSF00004,version=0.3.1,state=$target"
start_updater "$exe"
quit_updater
chmod 600 "$target"
ln -s "$target" "$link"
export OV_SIM_DEVICES="serial=OVSF00004,version=0.3.1,state=$link"
start_updater "$exe"
wait_for_button 60 UPDATE || fail "no UPDATE offered through the link; the window shows: $(shown)"
update_to_its_end
[ "$button" = FINISH ] || fail "the update through the link failed: $(shown)"
quit_updater
if [ ! -L "$link" ] || [ "$(readlink "$link")" != "$target" ]; then
  fail "the link was not kept: $(stat -c %N "$link")"
fi
[ "$(describe_state "$target")" = "version=0.3.2 mode=runtime" ] || fail "the link's target: $(describe_state "$target")"
[ "$(stat -c %a "$target")" = 600 ] || fail "the mode of the target became $(stat -c %a "$target")"
[ "$(names_in "$work/disk")" = "meridan.state meridan.state.lock " ] || fail "beside the target: $(names_in "$work/disk")"
[ "$(names_in "$work/links")" = "meridan.state " ] || fail "beside the link: $(names_in "$work/links")"
echo "ok: the link kept, its target replaced and still 0600"

mkdir "$work/names"
longest=$(($(getconf NAME_MAX "$work/names") - 5))
name=$(printf "%${longest}s" "" | tr ' ' n)
export OV_SIM_DEVICES="serial=OVSF00005,version=0.3.1,state=$work/names/$name"
start_updater "$exe"
quit_updater
[ "$(describe_state "$work/names/$name")" = "version=0.3.1 mode=runtime" ] || fail "a $longest-byte name was not saved"
echo "ok: a $longest-byte name is saved"
expect_refused "a $((longest + 1))-byte name" "a name of $((longest + 1)) bytes is too long" no \
  OV_SIM_DEVICES="serial=OVSF00005,version=0.3.1,state=$work/names/${name}n"

# Another user's files: a copy of the updater that this user can run wherever
# the build tree lies, and a work folder it can pass through.
chmod 711 "$work"
cp "$exe" "$work/updater-copy"
chmod 755 "$work/updater-copy"

echo "== another user's 0600 file, started by root"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: giving a file to another user needs root"
else
  mkdir "$work/theirs"
  state=$work/theirs/meridan.state
  export OV_SIM_DEVICES="serial=OVSF00007,version=0.3.1,state=$state"
  start_updater "$exe"
  quit_updater
  chown nobody:nogroup "$work/theirs" "$state"
  chmod 600 "$state"
  cp "$state" "$work/before"
  before=$(stat -c '%U:%G %a %i' "$state")
  start_updater "$exe"
  wait_for_button 60 UPDATE || fail "no UPDATE offered; the window shows: $(shown)"
  quit_updater
  cmp -s "$work/before" "$state" || fail "a start without an update changed the file"
  # The same inode: not even rewritten with the same bytes.
  [ "$(stat -c '%U:%G %a %i' "$state")" = "$before" ] || fail "the file was $before, now $(stat -c '%U:%G %a %i' "$state")"
  echo "ok: a start without an update leaves it as it was: $before"
  start_updater "$exe"
  wait_for_button 60 UPDATE || fail "no UPDATE offered; the window shows: $(shown)"
  update_to_its_end
  [ "$button" = FINISH ] || fail "the update failed: $(shown)"
  quit_updater
  [ "$(describe_state "$state")" = "version=0.3.2 mode=runtime" ] || fail "after the update: $(describe_state "$state")"
  [ "$(stat -c '%U:%G %a' "$state")" = "nobody:nogroup 600" ] || fail "the update made it $(stat -c '%U:%G %a' "$state")"
  echo "ok: an update keeps its owner and mode: $(stat -c '%U:%G %a' "$state")"
  # Its owner's next start runs (for 5 s, offscreen), instead of being refused at once.
  mkdir -m 700 "$work/runtime"
  chown nobody:nogroup "$work/runtime"
  rc=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -u DBUS_SESSION_BUS_ADDRESS \
    -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    timeout 5 "$work/updater-copy" 2>"$work/err" || rc=$?
  if [ "$rc" != 124 ] || grep -q "^ovsim:" "$work/err"; then
    fail "its owner's next start ended with status $rc: $(grep -v propagateSizeHints "$work/err")"
  fi
  echo "ok: its owner's next start runs"
fi

echo "== a second name of the file (a hard link)"
mkdir "$work/hard"
state=$work/hard/meridan.state
second=$work/hard/second.state
export OV_SIM_DEVICES="serial=OVSF00008,version=0.3.1,state=$state"
start_updater "$exe"
wait_for_button 60 UPDATE || fail "no UPDATE offered; the window shows: $(shown)"
ln "$state" "$second"
cp "$state" "$work/before"
expect_refused "the second name while the first runs" \
  "state file $second: is one file under 2 names (hard links), which its saves would split" no \
  OV_SIM_DEVICES="serial=OVSF00008,version=0.3.1,state=$second"
wait_for_button 5 UPDATE || fail "the first updater shows no UPDATE any more: $(shown)"
quit_updater
expect_refused "the first name while the second exists" "state file $state: is one file under 2 names" no
cmp -s "$work/before" "$state" || fail "the file was changed"
[ "$(names_in "$work/hard")" = "meridan.state meridan.state.lock second.state " ] ||
  fail "beside the file: $(names_in "$work/hard")"
echo "ok: one lock file, the file unchanged"

echo "== a link in a folder that cannot be written"
mkdir "$work/writable" "$work/read-only"
target=$work/writable/meridan.state
link=$work/read-only/meridan.state
export OV_SIM_DEVICES="serial=OVSF00009,version=0.3.1,state=$target"
start_updater "$exe"
quit_updater
read_only=""
if [ "$(id -u)" -ne 0 ]; then
  ln -s "$target" "$link"
  chmod 555 "$work/read-only"
  read_only="a folder of mode 555"
elif mount -t tmpfs -o size=64k tmpfs "$work/read-only"; then
  # Root writes in any folder but one on a read-only disk.
  mounts+=("$work/read-only")
  ln -s "$target" "$link"
  mount -o remount,ro "$work/read-only" && read_only="a read-only tmpfs"
fi
if [ -z "$read_only" ]; then
  echo "skipped: a tmpfs cannot be mounted read-only here"
else
  ! touch "$work/read-only/probe" 2>/dev/null || fail "$read_only can be written"
  export OV_SIM_DEVICES="serial=OVSF00009,version=0.3.1,state=$link"
  start_updater "$exe"
  wait_for_button 60 UPDATE || fail "no UPDATE offered through the link; the window shows: $(shown)"
  update_to_its_end
  [ "$button" = FINISH ] || fail "the update through the link failed: $(shown)"
  quit_updater
  [ "$(describe_state "$target")" = "version=0.3.2 mode=runtime" ] || fail "the link's target: $(describe_state "$target")"
  [ "$(readlink "$link")" = "$target" ] || fail "the link was not kept: $(stat -c %N "$link")"
  [ "$(names_in "$work/writable")" = "meridan.state meridan.state.lock " ] || fail "beside the target: $(names_in "$work/writable")"
  echo "ok: a link in $read_only to a file in a writable folder is updated through"
fi

echo "== no inodes left for the lock file"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a tmpfs needs root"
elif ! { mkdir "$work/inodes" && mount -t tmpfs -o size=1m,nr_inodes=8 tmpfs "$work/inodes"; }; then
  echo "skipped: a tmpfs cannot be mounted here"
else
  mounts+=("$work/inodes")
  n=0
  while true 2>/dev/null >"$work/inodes/f$n"; do n=$((n + 1)); done
  expect_refused "no inodes left" \
    "state file $work/inodes/meridan.state: its lock file $work/inodes/meridan.state.lock cannot be opened: No space left on device" no \
    OV_SIM_DEVICES="serial=OVSF00010,version=0.3.1,state=$work/inodes/meridan.state"
fi

echo "== refused files name their own fix"
mkfifo "$work/fifo.state"
expect_refused "a FIFO" "state file $work/fifo.state: is a FIFO, not a state file; a state file is a regular file" no \
  OV_SIM_DEVICES="serial=OVSF00006,state=$work/fifo.state"
[ ! -e "$work/fifo.state.lock" ] || fail "a lock file was made beside the FIFO"
ln -s "$work/unmounted/meridan.state" "$work/dangling.state"
expect_refused "a dangling link" "state file $work/dangling.state: a link to $work/unmounted/meridan.state, which does not exist" no \
  OV_SIM_DEVICES="serial=OVSF00006,state=$work/dangling.state"
[ ! -e "$work/unmounted" ] || fail "something was made behind the dangling link"
printf 'ov-meridan-state 2\nserial OVSF00006\nmode sideways\n' >"$work/bad.state"
expect_refused "a bad content" "state file $work/bad.state:3: mode \"sideways\"" yes \
  OV_SIM_DEVICES="serial=OVSF00006,state=$work/bad.state"
# Root may read anything: the unreadable file is met as nobody, with a copy of the
# updater that nobody can run wherever the build tree lies.
mkdir -m 777 "$work/shared"
chmod 711 "$work"
cp "$work/bad.state" "$work/shared/unreadable.state"
chmod 000 "$work/shared/unreadable.state"
if [ "$(id -u)" -eq 0 ]; then
  runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  cp "$exe" "$work/updater"
  chmod 755 "$work/updater"
  exe=$work/updater
fi
expect_refused "an unreadable file" \
  "state file $work/shared/unreadable.state: cannot be read: Permission denied; give the program read access to it" no \
  OV_SIM_DEVICES="serial=OVSF00006,state=$work/shared/unreadable.state"
echo "OK: every case"

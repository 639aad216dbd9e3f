#!/usr/bin/env bash
# Run as root: builds and runs every test once more as a user other than root,
# in a copy of this tree that the user owns. Root passes checks of access
# rights that another user fails, so a test that holds only for root shows here.
# The user (default ovci) is made when missing. Further arguments go to ctest.
#
#   sudo ./scripts/test-as-other-user.sh [CTEST-ARG...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "test-as-other-user.sh: run it as root (it makes the user and switches to it)" >&2
  exit 2
fi
user=${OV_TEST_USER:-ovci}
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)

# A copy of the tracked files, owned by the user: the tree of a root checkout
# may lie in a folder the user cannot reach, and the build writes beside it.
work=$(mktemp -d /tmp/ov-other-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work"
chown -R "$user:" "$work"
chmod 755 "$work"

echo "Building and testing as $user in $work"
# The packages are installed by now: as root, by the caller's own test run.
./scripts/install-deps.sh
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i PATH="$PATH" HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 \
  bash -c 'cd "$1" && shift && cmake --preset default >/dev/null &&
           cmake --build --preset default && ctest --preset default -j "$(nproc)" "$@"' \
  bash "$work" "$@"

#!/usr/bin/env bash
# with-xvfb.sh keeps one X server for the whole command: the server must not
# reset when its last client leaves. A reset drops a client that connects while
# it runs ("could not connect to display"), which a test that starts programs
# one after another meets now and then. A reset also clears the root window's
# properties, which makes it visible at once: one client sets a property and
# leaves, the next must still find it.
#
#   with_xvfb_reset_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
unset DISPLAY WAYLAND_DISPLAY
# shellcheck disable=SC2016 # expanded by the command's own shell
out=$("$here/../../scripts/with-xvfb.sh" bash -c \
  'xprop -root -f OV_WITH_XVFB 8s -set OV_WITH_XVFB kept && xprop -root OV_WITH_XVFB') || {
  echo "FAIL: the clients did not run: $out" >&2
  exit 1
}
if [ "$out" != 'OV_WITH_XVFB(STRING) = "kept"' ]; then
  echo "FAIL: the X server reset between two clients; the second found: $out" >&2
  exit 1
fi
echo "OK: the X server kept its state from one client to the next"

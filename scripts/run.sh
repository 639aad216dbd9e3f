#!/usr/bin/env bash
# Installs what is missing, builds the default preset and starts the updater on
# the simulated platform (README, "Run"). Unless OV_SIM_DEVICES is set, the bus
# holds one simulated Meridan V3 LX4 with firmware 0.3.1 that keeps its state in
# build/default/run/meridan.state (or OV_SIM_STATE_FILE). The window is drawn on
# the display whatever QT_QPA_PLATFORM says; without a display the updater runs
# under Xvfb, where its window cannot be seen.
#
#   ./scripts/run.sh           open the window
#   ./scripts/run.sh --demo    drive a fresh device through one update under Xvfb
#                              and report what was seen
#
# Settings (README, "The simulated platform" and "Simulated devices"):
# OV_SIM_DEVICES (set but empty: no device), OV_SIM_STATE_FILE, OV_SIM_TIME_SCALE.
# The updater checks them before its window opens.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
case "${1:-}" in
  --demo) demo=1 ;;
  "") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mv3lx4-updater ovsim-describe

exe=build/default/app/mv3lx4-updater
default_device="serial=OV3LX4-000123,version=0.3.1"

# The bus as the updater will find it, read by the simulator itself: each
# device, and the mode and firmware it takes from its state file. A bad setting
# or state file stops it (status 2) with the updater's own message.
describe_bus() {
  build/default/libs/platform/devicesim/describe/ovsim-describe
}

if [ "$demo" -eq 1 ]; then
  if [ -n "${OV_SIM_DEVICES+set}" ]; then
    echo "$0 --demo puts its own device on the bus: unset OV_SIM_DEVICES" >&2
    exit 2
  fi
  if [ -n "${OV_SIM_STATE_FILE:-}" ]; then
    state=$OV_SIM_STATE_FILE
  else
    # A fresh device with 0.3.1 every time, so that every demo is a real update.
    state=build/default/run/demo.state
    mkdir -p "$(dirname "$state")"
    # Not from under a demo that still runs on it: the device's own lock says.
    flock -n "$state.lock" rm -f "$state" || {
      echo "$0 --demo: $state is in use by another demo" >&2
      exit 2
    }
  fi
  mkdir -p "$(dirname "$state")"
  export OV_SIM_DEVICES=$default_device OV_SIM_STATE_FILE=$state
  describe_bus
  exec ./tests/e2e/drive_update.sh "$exe" "$state"
fi

if [ -z "${OV_SIM_DEVICES+set}" ]; then
  export OV_SIM_DEVICES=$default_device
  export OV_SIM_STATE_FILE=${OV_SIM_STATE_FILE:-build/default/run/meridan.state}
fi
if [ -n "${OV_SIM_STATE_FILE:-}" ]; then
  mkdir -p "$(dirname "$OV_SIM_STATE_FILE")"
fi
describe_bus

# The window shows on the caller's display whatever QT_QPA_PLATFORM the caller
# has set (offscreen is common in CI shells): xcb on an X display, Qt's Wayland
# platform where there is only Wayland and Qt has it, else xcb on an Xvfb.
platform=""
if [ -n "${DISPLAY:-}" ]; then
  platform=xcb
elif [ -n "${WAYLAND_DISPLAY:-}" ] && compgen -G "$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms/libqwayland*.so" >/dev/null; then
  platform=wayland
fi
if [ -n "${QT_QPA_PLATFORM:-}" ] && [ "$QT_QPA_PLATFORM" != "${platform:-xcb}" ]; then
  echo "QT_QPA_PLATFORM=$QT_QPA_PLATFORM is set; the updater runs with ${platform:-xcb} instead, so that its window is drawn."
fi
if [ -n "$platform" ]; then
  QT_QPA_PLATFORM=$platform exec "$exe"
fi
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "No X display, and Qt has no Wayland platform here: the updater runs under Xvfb, where its window cannot be seen."
else
  echo "No display found: the updater runs under Xvfb, where its window cannot be seen."
fi
echo "Press Ctrl+C to stop it (that ends the updater, then its Xvfb); '$0 --demo' drives one update and reports it."
QT_QPA_PLATFORM=xcb exec ./scripts/with-xvfb.sh "$exe"

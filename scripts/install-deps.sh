#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the program need.
# Idempotent: prints nothing and installs nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config clang-format
  qt6-base-dev qt6-declarative-dev libgl-dev
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qt-labs-platform qml6-module-qtquick-dialogs qml6-module-qttest
  qt6-qpa-plugins
  libboost-dev libboost-thread-dev libboost-chrono-dev libboost-system-dev
  libboost-locale-dev libboost-container-dev libboost-filesystem-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  g++-mingw-w64-x86-64-posix
  xvfb xauth xdotool x11-utils fonts-noto-color-emoji
  dbus-daemon dbus-bin at-spi2-core python3-dbus python3-gi
  time util-linux
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

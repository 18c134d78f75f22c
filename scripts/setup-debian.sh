#!/usr/bin/env bash
# Installs the Debian 12 packages the player needs to build, run and test.
# Packages already present are skipped, so a second run returns at once.
set -euo pipefail

PACKAGES=(
  qt6-base-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libsdl2-dev libturbojpeg0-dev
  xvfb xauth fonts-wqy-microhei imagemagick ffmpeg
  cmake g++ pkg-config ninja-build libgtest-dev libgmock-dev
  clang
  dpkg-dev libxml2-utils shared-mime-info desktop-file-utils
  universal-ctags
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"

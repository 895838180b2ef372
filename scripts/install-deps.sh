#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, running and testing lfgen need.
# Only what is missing is installed, so a second run costs a dpkg query.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev
  portaudio19-dev libasound2-plugins
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  pulseaudio pulseaudio-utils sox
  fonts-liberation fonts-dejavu-core locales-all
  xvfb xauth x11-utils
  python3-pyvisa python3-pyvisa-py lxi-tools netcat-openbsd socat python3-numpy python3-soundfile
  help2man man-db file desktop-file-utils appstream lintian dpkg-dev
  libpulse-dev pipewire wireplumber
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

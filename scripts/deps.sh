#!/usr/bin/env bash
# Installs, as root on Debian 12, whatever the build, the tests and the window need and
# is missing. Does nothing (and needs no network) when everything is there.
set -euo pipefail
packages=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev libgl-dev libgtest-dev qt6-l10n-tools qt6-tools-dev
  qt6-translations-l10n xvfb xauth fonts-wqy-microhei fonts-dejavu-core
  desktop-file-utils man-db appstream dpkg-dev bash-completion
  libglib2.0-bin gvfs dbus
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

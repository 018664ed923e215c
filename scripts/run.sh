#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window (arguments go to the program).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/build_dir.sh
cmake -S . -B build $(generator_for build) -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target brevolt brevolt-find
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: starting the window under Xvfb" >&2
  exec xvfb-run -a build/brevolt "$@"
fi
exec build/brevolt "$@"

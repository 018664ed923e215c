#!/usr/bin/env bash
# Makes a picture of the window under Xvfb: a search of /usr/share with one row selected.
#   bash scripts/screenshot.sh [en|zh] [output.png]      (default: en docs/screenshot-en.png)
set -euo pipefail
cd "$(dirname "$0")/.."
lang=${1:-en}
out=$(realpath -m "${2:-docs/screenshot-$lang.png}")

if [[ "${BREVOLT_SHOT_INSIDE:-}" != 1 ]]; then
  bash scripts/deps.sh
  tools=(xdotool x11-apps imagemagick)
  missing=()
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j2 --target brevolt
  BREVOLT_SHOT_INSIDE=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$lang" "$out"
fi

BREVOLT_LANG=$lang build/brevolt /usr/share &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
sleep 3
wid=$(xdotool search --name "Brevolt V3.0" | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The form's places: the tab control at 8,8, its page below a bar of about 24 px;
# the search button at 520,118 (64 x 20), the list from 144 on.
xdotool mousemove $((X + 8 + 520 + 32)) $((Y + 8 + 118 + 10)) click 1
sleep 20  # a loaded machine needs a while for /usr/share
xdotool mousemove $((X + 8 + 100)) $((Y + 8 + 144 + 54)) click 1
sleep 1
xwd -silent -id "$wid" | convert xwd:- "$out"
echo "wrote $out"

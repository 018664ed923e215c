#!/usr/bin/env bash
# Draws the PNG sizes of the icon from its one source, brevolt.svg. A tool for whoever
# changes the picture (needs rsvg-convert, Debian package librsvg2-bin); the build only
# installs the committed files.
set -euo pipefail
cd "$(dirname "$0")"
for size in 128 64 48 32 16; do
  rsvg-convert --width "$size" --height "$size" brevolt.svg --output "brevolt-$size.png"
done

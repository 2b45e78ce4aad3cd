#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its drawings into common/icons (run after changing an
# SVG there, and commit the PNGs: JUCE needs them when the build is configured, on every platform).
#   linux/render-icons.sh [OUTPUT_DIR]   (default: common/icons)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icons="$root/common/icons"
out="${1:-$icons}"

if ! command -v rsvg-convert >/dev/null; then
    echo "rsvg-convert is missing: install the Debian package librsvg2-bin" >&2
    exit 1
fi

mkdir -p "$out"
# Below 32 pixels the full drawing blurs, so the smallest size has a drawing of its own on a 16 pixel grid.
rsvg-convert --width 16 --height 16 "$icons/icon-small.svg" --output "$out/icon-16.png"
for size in 32 48 64 128 256 512; do
    rsvg-convert --width "$size" --height "$size" "$icons/icon.svg" --output "$out/icon-$size.png"
done

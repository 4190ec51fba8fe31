#!/usr/bin/env bash
# Renders the application icon's PNG sizes for the hicolor theme from the SVG beside this script.
# Run after changing the SVG; the PNGs are committed. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" org.korvane.Station.svg -o "${size}x${size}/org.korvane.Station.png"
done

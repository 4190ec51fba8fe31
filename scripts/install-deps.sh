#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, test and run, when any is missing.
# Safe to run again: it does nothing once everything is there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev ccache
    qt6-base-dev qt6-qpa-plugins qt6-multimedia-dev libgl-dev libxcb1-dev libxcb-shm0-dev
    libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libyuv-dev libsodium-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libopencv-dev opencv-data libdlib-dev libdlib-data
    dbus dbus-x11 xvfb xauth xdotool fonts-liberation imagemagick
    openbox x11-utils
    dpkg-dev fakeroot desktop-file-utils appstream lintian man-db librsvg2-bin systemd
    # For benchmarks only, never a run-time dependency of the package: bench/station_cpu.sh runs
    # a GStreamer pipeline (multifilesrc, jpegdec, videoconvert, ximagesink) beside the station.
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-x
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

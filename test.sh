#!/usr/bin/env bash
# Installs what is missing, builds the default and the sanitizer configurations and runs every
# test (fuzz targets included, for a bounded time) through CTest in both.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
for preset in default asan; do
    echo "=== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== ${preset}: tests"
    ctest --preset "$preset" -j "$jobs"
done

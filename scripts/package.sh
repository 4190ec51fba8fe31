#!/usr/bin/env bash
# Builds the Debian package korvane_<version>_<arch>.deb in out/package/ from the default
# configuration and checks it: desktop entry, AppStream metadata and lintian.
#   scripts/package.sh            build and check
#   scripts/package.sh --no-check build only
# The same package comes from `cpack --preset package` after a build of the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
check=1
case "${1:-}" in
    "") ;;
    --no-check) check=0 ;;
    *) echo "Usage: scripts/package.sh [--no-check]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target korvane korvane-camsim korvane-probe korvane-host korvane-uvc \
    korvane_man_pages korvane_package_docs
cpack --preset package
deb=$(ls -t out/package/korvane_*.deb | head -1)
echo "Package: $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends
if [ "$check" -eq 1 ]; then
    tree=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package.XXXXXX")
    trap 'rm -rf "$tree"' EXIT
    dpkg-deb -x "$deb" "$tree"
    desktop-file-validate "$tree/usr/share/applications/org.korvane.Station.desktop"
    appstreamcli validate --no-net "$tree/usr/share/metainfo/org.korvane.Station.metainfo.xml"
    lintian --fail-on error "$deb"
    echo "Checked: desktop entry, AppStream metadata, lintian (no errors)."
fi
echo "Install it with: sudo apt install ./$deb"

#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it the way a user and an
# archive would: its name, its exact list of files, its dependencies, the desktop entry, the
# AppStream metadata, the icons, the manual pages, lintian, the programs of the extracted tree
# answering --help and --version without a display, and no build path in them (strings).
#   package_test.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
}
for tool in cpack dpkg-deb dpkg-shlibdeps fakeroot desktop-file-validate appstreamcli lintian man \
    systemd-analyze strings; do
    need "$tool"
done

arch=$(dpkg --print-architecture)
deb="$work/out/korvane_${version}_${arch}.deb"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.out" 2>&1 ||
    { cat "$work/cpack.out" >&2; echo "FAIL: cpack" >&2; exit 1; }
[ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }

# The files, exactly: the five programs and what describes them, nothing else.
expected="./usr/bin/korvane
./usr/bin/korvane-camsim
./usr/bin/korvane-host
./usr/bin/korvane-probe
./usr/bin/korvane-uvc
./usr/lib/korvane/libkorvane_face_opencv.so
./usr/lib/systemd/user/korvane-camsim.service
./usr/lib/systemd/user/korvane-uvc@.service
./usr/lib/udev/rules.d/70-korvane-uvc.rules
./usr/share/applications/org.korvane.Station.desktop
./usr/share/dbus-1/interfaces/org.korvane.Host.xml
./usr/share/dbus-1/interfaces/org.korvane.Station.xml
./usr/share/doc/korvane/changelog.gz
./usr/share/doc/korvane/copyright
./usr/share/icons/hicolor/128x128/apps/org.korvane.Station.png
./usr/share/icons/hicolor/256x256/apps/org.korvane.Station.png
./usr/share/icons/hicolor/48x48/apps/org.korvane.Station.png
./usr/share/icons/hicolor/scalable/apps/org.korvane.Station.svg
./usr/share/man/man1/korvane-camsim.1.gz
./usr/share/man/man1/korvane-host.1.gz
./usr/share/man/man1/korvane-probe.1.gz
./usr/share/man/man1/korvane-uvc.1.gz
./usr/share/man/man1/korvane.1.gz
./usr/share/metainfo/org.korvane.Station.metainfo.xml"
dpkg-deb -c "$deb" >"$work/contents.txt"
# Every file and folder belongs to root.
awk '$2 != "root/root" { print }' "$work/contents.txt" >"$work/owners.txt"
[ -s "$work/owners.txt" ] && fail "entries not owned by root: $(cat "$work/owners.txt")"
# Regular files (mode starting with '-'), by path.
actual=$(awk '$1 ~ /^-/ { print $6 }' "$work/contents.txt" | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    fail "the package's files differ from the expected list:
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))"
fi
for program in korvane korvane-camsim korvane-host korvane-probe korvane-uvc; do
    grep -q "^-rwxr-xr-x .* \./usr/bin/$program\$" "$work/contents.txt" ||
        fail "$program is not an executable file of mode 0755"
done

# The control fields: name, version, architecture, and the library dependencies that
# dpkg-shlibdeps found (Qt, libjpeg, the C library) besides the platform plugins.
dpkg-deb -f "$deb" >"$work/control.txt"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for dependency in libc6 'libqt6widgets6' 'libqt6dbus6' 'libqt6gui6' 'libqt6core6' 'libjpeg62-turbo' 'qt6-qpa-plugins'; do
    grep -Eq "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
grep -q ">=" <<<"$depends" || fail "Depends carries no versions, so dpkg-shlibdeps did not run: $depends"
# The data the programs open at run time comes with the package too: the cascades named in the
# station's binary (their package found by dpkg -S on this machine, where the build found them)
# and a stand-in for the dialogs' font, with alternatives.
grep -Eq "(^|, )fonts-liberation \| fonts-liberation2(,|$)" <<<"$depends" ||
    fail "Depends lacks the dialog font's stand-ins: $depends"

dpkg-deb -x "$deb" "$work/root"
root="$work/root"

# The cascades the face finder and the portrait check load: their folder as the build found it,
# their names from their sources; the package holding them on this machine must be in Depends.
cascade_dir=$(sed -n 's/^KORVANE_CASCADE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$cascade_dir" ] || fail "the build names no cascade folder (KORVANE_CASCADE_DIR)"
cascades=0
for cascade in $(grep -oh 'haarcascade_[a-z0-9_]*\.xml' "$source"/control/*.cpp "$source"/quality/*.cpp | sort -u); do
    owner=$(dpkg -S "$cascade_dir/$cascade" 2>/dev/null | cut -d: -f1)
    [ -n "$owner" ] || fail "no installed package holds $cascade_dir/$cascade"
    grep -Eq "(^|, )$owner( |,|$)" <<<"$depends" || fail "Depends lacks $owner, which holds $cascade_dir/$cascade"
    cascades=$((cascades + 1))
done
[ "$cascades" -ge 2 ] || fail "the face finder names $cascades cascade files, not the face's and the eyes'"
# The installed programs and the module know no path of the build: whatever they load or read
# comes from where the package puts it, never from a build tree that may be gone or be someone
# else's.
build_path=$(cd "$build" && pwd -P)
for file in "$root"/usr/bin/korvane* "$root"/usr/lib/korvane/*.so; do
    found=$(strings -a "$file" | grep -F -e "$build_path" -e "$(cd "$build" && pwd)" | head -3)
    [ -z "$found" ] || fail "$(basename "$file") holds the build path: $found"
done
# The portrait check's landmark model, as the build names it, and the package that holds it.
model=$(sed -n 's/^KORVANE_LANDMARK_MODEL:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$model" ] || fail "the build names no landmark model (KORVANE_LANDMARK_MODEL)"
owner=$(dpkg -S "$model" 2>/dev/null | cut -d: -f1)
[ -n "$owner" ] || fail "no installed package holds $model"
grep -Eq "(^|, )$owner( |,|$)" <<<"$depends" || fail "Depends lacks $owner, which holds $model"
# The packaged programs, stripped, keep the hardening they were built with.
if grep -q '^KORVANE_HARDEN:BOOL=ON' "$build/CMakeCache.txt"; then
    "$(dirname "$0")/hardening_test.sh" "$root"/usr/bin/korvane* >"$work/hardening.out" 2>&1 ||
        fail "the packaged programs are not hardened: $(cat "$work/hardening.out")"
fi

desktop-file-validate "$root/usr/share/applications/org.korvane.Station.desktop" >"$work/desktop.out" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.out")"
grep -q '^Exec=korvane$' "$root/usr/share/applications/org.korvane.Station.desktop" ||
    fail "the desktop entry does not start korvane"
grep -q '^Exec=korvane --simulated-camera$' "$root/usr/share/applications/org.korvane.Station.desktop" ||
    fail "the desktop entry has no action that starts the station on the simulated camera"
grep -q '^Icon=org.korvane.Station$' "$root/usr/share/applications/org.korvane.Station.desktop" ||
    fail "the desktop entry does not name the installed icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.korvane.Station.metainfo.xml" >"$work/appstream.out" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.out")"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.korvane.Station.metainfo.xml" ||
    fail "the AppStream metadata has no release $version"

# Each PNG icon is as large as the folder it is in says (width and height from the IHDR chunk).
for size in 48 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/org.korvane.Station.png"
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "icon ${size}x${size} is ${width}x${height}"
done

# Manual pages: each renders without a warning and names its program and the version.
for page in korvane korvane-camsim korvane-probe korvane-host korvane-uvc; do
    file="$root/usr/share/man/man1/$page.1.gz"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$work/$page.man" 2>"$work/$page.manerr" ||
        fail "man $page: $(cat "$work/$page.manerr")"
    [ -s "$work/$page.manerr" ] && fail "man $page warns: $(cat "$work/$page.manerr")"
    grep -q "^NAME" "$work/$page.man" || fail "man $page has no NAME section"
    grep -q "Korvane $version" "$work/$page.man" || fail "man $page does not carry version $version"
done

# The programs of the extracted tree, without a display or a session bus.
bin="$root/usr/bin"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS "$@"; }
run "$bin/korvane-camsim" --help >"$work/camsim-help.out" 2>&1 || fail "korvane-camsim --help exited with $?"
grep -q "^Usage: korvane-camsim" "$work/camsim-help.out" || fail "korvane-camsim --help: $(cat "$work/camsim-help.out")"
grep -q -- "--drop-after-frames" "$work/camsim-help.out" || fail "korvane-camsim --help lists no faults"
for program in korvane korvane-camsim korvane-probe korvane-host korvane-uvc; do
    run "$bin/$program" --version >"$work/$program-version.out" 2>&1 || fail "$program --version exited with $?"
    grep -Eiq "^$program $version\$" "$work/$program-version.out" ||
        fail "$program --version: $(cat "$work/$program-version.out")"
    run "$bin/$program" --help >"$work/$program-help.out" 2>&1 || fail "$program --help exited with $?"
    grep -q -- "--help" "$work/$program-help.out" || fail "$program --help: $(cat "$work/$program-help.out")"
    run "$bin/$program" --no-such-option >"$work/$program-bad.out" 2>&1 && fail "$program accepted --no-such-option"
done
grep -q -- "--device-dir <DIR>" "$work/korvane-help.out" || fail "korvane --help lacks --device-dir"
grep -q -- "--settings <FILE>" "$work/korvane-help.out" || fail "korvane --help lacks --settings"
grep -q -- "--simulated-camera" "$work/korvane-help.out" || fail "korvane --help lacks --simulated-camera"

# The user units pass systemd-analyze verify, with their programs and manual pages taken from the
# package's tree (user units cannot be verified under another root): copies whose /usr/bin is
# the tree's, the manual pages found through MANPATH.
units="$work/units"
mkdir -p "$units" "$work/runtime"
chmod 0700 "$work/runtime"
for unit in korvane-camsim.service korvane-uvc@.service; do
    sed "s|/usr/bin/|$root/usr/bin/|g" "$root/usr/lib/systemd/user/$unit" >"$units/$unit"
done
XDG_RUNTIME_DIR="$work/runtime" MANPATH="$root/usr/share/man" \
    systemd-analyze --user verify "$units/korvane-camsim.service" "$units/korvane-uvc@.service" \
    >"$work/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.out")"
[ -s "$work/verify.out" ] && fail "systemd-analyze verify warns: $(cat "$work/verify.out")"
unit="$root/usr/lib/systemd/user/korvane-uvc@.service"
grep -q "^ExecStart=/usr/bin/korvane-uvc --video /dev/%I --name-by-camera$" "$unit" ||
    fail "the bridge's unit does not start korvane-uvc on its device"
for setting in NoNewPrivileges=yes RestrictAddressFamilies=AF_UNIX SystemCallFilter=@system-service \
    LockPersonality=yes MemoryDenyWriteExecute=yes "Documentation=man:korvane-uvc(1)"; do
    grep -q "^$setting" "$unit" || fail "the bridge's unit lacks $setting"
done
# The udev rule tags the camera's capture node for systemd and asks the user's session for an
# instance of the shipped template.
rule="$root/usr/lib/udev/rules.d/70-korvane-uvc.rules"
grep -q 'TAG+="systemd", ENV{SYSTEMD_USER_WANTS}+="korvane-uvc@%k.service"' "$rule" ||
    fail "the udev rule does not start korvane-uvc@%k.service"

# lintian: no errors (warnings and notes are reported, not failed).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.out")"
[ -s "$work/lintian.out" ] && { echo "lintian says:"; cat "$work/lintian.out"; }

if [ "$failures" -ne 0 ]; then
    echo "package test: 0 passed, 1 failed"
    exit 1
fi
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Depends: $depends"
echo "package test: 1 passed, 0 failed"

#!/usr/bin/env bash
# Checks the built Debian package as a fresh desk gets it: a minimal Debian root made with
# mmdebstrap from this machine's apt sources, the package installed there with apt and nothing
# else (no Recommends, so its Depends alone must bring what the programs need), then, under a
# virtual display inside that root, `korvane --simulated-camera`: the live picture, F (the face
# centred), G (the framing guide), and a still captured and saved. Not part of ./test.sh: it
# downloads a few hundred megabytes of packages. Needs root (mmdebstrap's root mode, chroot).
#   scripts/check-install.sh [PACKAGE.deb]   (default: the newest out/package/korvane_*.deb,
#                                             built with scripts/package.sh when there is none)
#   KEEP_ROOT=1 keeps the root in the work folder for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
deb=${1:-}
if [ -z "$deb" ]; then
    deb=$(ls -t out/package/korvane_*.deb 2>/dev/null | head -1 || true)
    if [ -z "$deb" ]; then
        scripts/package.sh --no-check
        deb=$(ls -t out/package/korvane_*.deb | head -1)
    fi
fi
[ -f "$deb" ] || { echo "check-install: no package $deb" >&2; exit 2; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
[ "$(id -u)" -eq 0 ] || { echo "check-install: run it as root (mmdebstrap's root mode and chroot)" >&2; exit 2; }
if ! command -v mmdebstrap >/dev/null; then
    echo "check-install: installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap >/dev/null
fi

# This machine's apt sources (one-line and deb822 files), pasted into the new root as they are.
sources=()
[ -s /etc/apt/sources.list ] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "check-install: this machine has no apt sources" >&2; exit 2; }
. /etc/os-release
suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-check-install.XXXXXX")
cleanup() {
    if [ -n "${KEEP_ROOT:-}" ]; then
        echo "check-install: the root is kept in $work/root"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
cp "$deb" "$work/"

# What runs inside the root, as root of that root.
cat >"$work/inside.sh" <<'INSIDE'
#!/bin/bash
set -u
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $*"; }
deb=$(ls /root/korvane_*.deb)

step "installing $(basename "$deb") with apt, Depends only (no Recommends)"
dpkg-query -W -f='${Package}\n' | sort >/root/before.txt
apt-get install -y -q --no-install-recommends "$deb" >/root/apt.out 2>&1 || { tail -30 /root/apt.out; echo "FAIL: apt could not install the package"; exit 1; }
dpkg-query -W -f='${Package}\n' | sort >/root/after.txt
echo "$(comm -13 /root/before.txt /root/after.txt | wc -l) packages installed, among them:"
comm -13 /root/before.txt /root/after.txt | grep -E '^(korvane|libqt6|qt6-|opencv-data|libopencv|fonts-|libjpeg|libsodium|libfontconfig)' | tr '\n' ' '
echo

step "what the programs open, before anything else is installed"
for program in korvane korvane-camsim korvane-probe korvane-host; do
    missing=$(ldd "/usr/bin/$program" | grep 'not found')
    [ -z "$missing" ] && echo "$program: every library found" || fail "$program lacks: $missing"
done
plugins=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)/qt6/plugins
[ -d "$plugins" ] || plugins=$(dirname "$(find /usr/lib -path '*qt6/plugins/platforms' -type d | head -1)")
for plugin in "$plugins"/platforms/libqxcb.so "$plugins"/multimedia/*.so; do
    [ -e "$plugin" ] || { fail "no Qt plugin $plugin"; continue; }
    missing=$(ldd "$plugin" | grep 'not found')
    [ -z "$missing" ] && echo "$(basename "$plugin"): every library found" || fail "$plugin lacks: $missing"
done
for cascade in haarcascade_frontalface_alt2.xml haarcascade_eye.xml; do
    [ -s "/usr/share/opencv4/haarcascades/$cascade" ] && echo "cascade $cascade: there" || fail "no cascade $cascade"
done
fonts=$(find /usr/share/fonts -name 'LiberationSans-Regular.ttf' | head -1)
[ -n "$fonts" ] && echo "dialog font stand-in: $fonts" || fail "no Liberation Sans, the dialog font's stand-in"
korvane --version || fail "korvane --version"
grep -q '^Exec=korvane --simulated-camera$' /usr/share/applications/org.korvane.Station.desktop &&
    echo "desktop action: $(grep -A1 '^\[Desktop Action' /usr/share/applications/org.korvane.Station.desktop | tail -1)" ||
    fail "the desktop entry has no simulated-camera action"

step "tools for the check (not the station's): a virtual display, a session bus, xdotool, ImageMagick"
apt-get install -y -q --no-install-recommends xvfb xauth xdotool dbus dbus-x11 imagemagick procps >/root/tools.out 2>&1 || { tail -20 /root/tools.out; echo "FAIL: the tools could not be installed"; exit 1; }
dpkg-query -W -f='${Package}\n' | sort >/root/tools.txt
echo "$(comm -13 /root/after.txt /root/tools.txt | wc -l) packages for the tools"

step "korvane --simulated-camera on a virtual display"
export HOME=/root XDG_RUNTIME_DIR=/run/user/0 XDG_CONFIG_HOME=/root/.config QT_QPA_PLATFORM=xcb
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
rm -rf /root/Pictures "$XDG_CONFIG_HOME/Korvane"
mkdir -p "$XDG_CONFIG_HOME/Korvane"
# A JPG with the fixed (default) name, written at once (no review).
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvane]\n"Capture Type"=dword:00000001\n"Save File Type"=dword:00000000\n"PreviewCapture"=dword:00000000\n"FlashCapture"=dword:00000000\n' \
    >"$XDG_CONFIG_HOME/Korvane/Korvane.reg"
: >/root/display-number
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>/root/display-number >/root/xvfb.out 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s /root/display-number ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 /root/display-number)"
eval "$(dbus-launch --sh-syntax)"
began=$(date +%s%N)
korvane --simulated-camera >/root/korvane.out 2>&1 &
station=$!

convert -size 624x468 xc:'#202020' png:/root/dark.png
shot() {  # the preview area now, in $1
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || return 1
    import -silent -window root -crop "624x468+$X+$Y" +repage "png:$1" 2>/dev/null
}
live() {
    local n spread
    shot /root/now.png || return 1
    n=$(compare -metric AE -fuzz 4% /root/now.png /root/dark.png null: 2>&1 | sed 's/ .*//')
    spread=$(convert /root/now.png -colorspace Gray -format '%[fx:int(1000*standard_deviation)]' info:)
    [ "${n:-0}" -ge $((624 * 468 / 2)) ] && [ "${spread:-0}" -ge 50 ]
}
differ() {  # how many pixels of two shots differ clearly
    compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | sed 's/ .*//'
}
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -1)
    [ -n "$window" ] && live && break
    kill -0 "$station" 2>/dev/null || break
    sleep 0.1
done
if [ -n "$window" ] && live; then
    echo "live picture $(awk -v ns=$(($(date +%s%N) - began)) 'BEGIN { printf "%.1f", ns / 1e9 }') s after the start"
else
    cat /root/korvane.out
    fail "no live picture within 30 s"
fi
simulator=$(pgrep -P "$station" -x korvane-camsim || true)
folder=$(find /run/user/0 -maxdepth 1 -name 'korvane-simulated-*' | head -1)
[ -n "$simulator" ] && echo "korvane-camsim (process $simulator) serving in $folder ($(stat -c %a "$folder" 2>/dev/null))" ||
    fail "the station runs no korvane-camsim"

sleep 2
# OpenCV comes with the face module, loaded at the first F or still: none of it is mapped before.
if grep -q 'opencv' "/proc/$station/maps"; then
    fail "OpenCV is mapped before the first F: $(grep -o '/[^ ]*opencv[^ ]*' "/proc/$station/maps" | sort -u | tr '\n' ' ')"
else
    echo "before F: no OpenCV mapped"
fi
shot /root/before-f.png
xdotool windowfocus --sync "$window" key f
sleep 5
shot /root/after-f.png
grep -q ' /usr/lib/korvane/libkorvane_face_opencv.so$' "/proc/$station/maps" &&
    echo "F: the face module loaded from /usr/lib/korvane" ||
    fail "F did not load /usr/lib/korvane/libkorvane_face_opencv.so"
moved=$(differ /root/before-f.png /root/after-f.png)
boxes=$(xdotool search --onlyvisible --name '^Korvane$' | wc -l)
[ "$boxes" -eq 1 ] || fail "F brought up a message ($boxes windows): $(cat /root/korvane.out)"
[ "${moved:-0}" -ge $((624 * 468 / 5)) ] && echo "F: the head moved ($moved of $((624 * 468)) pixels changed)" ||
    fail "F did not move the head ($moved pixels changed)"

xdotool windowfocus --sync "$window" key g
sleep 1
shot /root/after-g.png
guide=$(differ /root/after-f.png /root/after-g.png)
echo "G: $guide pixels changed"

xdotool mousemove --window "$window" 312 481 click 1
still=/root/Pictures/Korvane.JPG
for _ in $(seq 100); do [ -s "$still" ] && break; sleep 0.1; done
if [ -s "$still" ]; then
    echo "still saved: $still, $(identify -format '%m %wx%h' "$still"), $(stat -c %s "$still") bytes"
else
    fail "no still was saved in $still: $(cat /root/korvane.out)"
fi

xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do kill -0 "$station" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$station" 2>/dev/null; then
    fail "the station did not close on Escape"
    kill "$station"
fi
wait "$station"
echo "station closed with status $?"
for _ in $(seq 50); do [ -n "$simulator" ] && kill -0 "$simulator" 2>/dev/null || break; sleep 0.1; done
[ -n "$simulator" ] && ! kill -0 "$simulator" 2>/dev/null && echo "korvane-camsim ended with the station" ||
    fail "korvane-camsim outlived the station"
[ -n "$folder" ] && [ ! -e "$folder" ] && echo "its folder is removed" || fail "the simulator's folder $folder is left"
grep -q '^"FramingGuide"=dword:00000001' "$XDG_CONFIG_HOME/Korvane/Korvane.reg" &&
    echo "G: the framing guide is on in the saved settings" || fail "G did not turn the framing guide on"
cp /root/after-g.png /root/check-install.png
kill "$xvfb" "$DBUS_SESSION_BUS_PID" 2>/dev/null
echo "check-install: $([ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed ($failures problems)")"
[ "$failures" -eq 0 ]
INSIDE

echo "check-install: $(basename "$deb") in a fresh $suite root (sources: ${sources[*]})"
status=0
mmdebstrap --mode=root --variant=apt --quiet \
    --customize-hook="copy-in $work/inside.sh $work/$(basename "$deb") /root" \
    --customize-hook='chroot "$1" bash /root/inside.sh' \
    --customize-hook="copy-out /root/check-install.png $work" \
    "$suite" "$work/root" "${sources[@]}" || status=$?
if [ -f "$work/check-install.png" ]; then
    mkdir -p "$repo/out" && cp "$work/check-install.png" "$repo/out/check-install.png" &&
        echo "check-install: the station's picture after F and G is in out/check-install.png"
fi
exit "$status"

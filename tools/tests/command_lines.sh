#!/usr/bin/env bash
# The Qt-free programs' command lines: for each of korvane-camsim, korvane-uvc and korvane-probe a
# table of lines (help, version, unknown options, missing and bad values, valid lines that get as
# far as the device folder) run as real processes. What each prints and its exit status are
# compared with command_lines.expected, byte for byte; with --update as the first argument the
# file is written anew instead.
set -u
update=0
if [ "${1:-}" = --update ]; then
    update=1
    shift
fi
camsim=$1
uvc=$2
probe=$3
version=$4
expected="$(dirname "$0")/command_lines.expected"
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin command-lines
# The help texts name the default device folder: one that does not depend on the machine.
export KORVANE_DEVICE_DIR=/nonexistent/korvane-command-lines
# A folder that cannot be made (its parent is a file): valid lines stop there, after parsing.
: >"$work/file"

# One case: the program's name, then its arguments ("WORK" stands for the test's folder).
run() {
    local name=$1
    shift
    local program
    case $name in
    korvane-camsim) program=$camsim ;;
    korvane-uvc) program=$uvc ;;
    korvane-probe) program=$probe ;;
    esac
    local args=("${@//WORK/$work}")
    (cd "$work" && "$program" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null)
    local rc=$?
    printf '$ %s' "$name"
    printf ' [%s]' "$@"
    printf '\nexit %s\n' "$rc"
    local v=${version//./\\.}
    sed -e "s|$work|WORK|g" -e "s|^\(korvane-[a-z]*\) $v\$|\1 VERSION|" -e 's/^/out: /' "$work/out"
    sed -e "s|$work|WORK|g" -e 's/^/err: /' "$work/err"
}

cases() {
    # korvane-camsim: information first, wherever it stands after the lines before it.
    run korvane-camsim --help
    run korvane-camsim -h
    run korvane-camsim --version
    run korvane-camsim --fps 10 --version --bogus
    run korvane-camsim --bogus --help
    run korvane-camsim --help=1
    # Options it does not know, in every spelling.
    run korvane-camsim --bogus
    run korvane-camsim --bogus=1
    run korvane-camsim -x
    run korvane-camsim -hx
    run korvane-camsim stray
    run korvane-camsim -
    run korvane-camsim --
    run korvane-camsim --dev WORK
    run korvane-camsim ''
    # Values missing, refused, or given to flags.
    run korvane-camsim --fps
    run korvane-camsim --name
    run korvane-camsim --roll
    run korvane-camsim --open-fails=1
    run korvane-camsim --glasses=yes
    run korvane-camsim --fps abc
    run korvane-camsim --fps=0
    run korvane-camsim --fps 1001
    run korvane-camsim --seed -1
    run korvane-camsim --seed=4294967296
    run korvane-camsim --sensor 1281x1024
    run korvane-camsim --report-sensor 0x5
    run korvane-camsim --frame-size 3000x100
    run korvane-camsim --refuse-write 65536
    run korvane-camsim --short-reads 0
    run korvane-camsim --drop-after-frames=0
    run korvane-camsim --type x
    run korvane-camsim --ready-delay 3600001
    run korvane-camsim --roll 50
    run korvane-camsim --offset=1,99
    run korvane-camsim --hair green
    run korvane-camsim --scene WORK/missing.png
    run korvane-camsim --name a/b
    run korvane-camsim --name=..
    run korvane-camsim --log=
    run korvane-camsim --device-dir=
    # Valid lines, in both spellings: parsed, then the device folder cannot be made.
    run korvane-camsim --device-dir WORK/file/dir
    run korvane-camsim --device-dir=WORK/file/dir --name cam --fps 15 --seed=7 --sensor 640x480 \
        --glasses --roll=-10 --refuse-read 5 --refuse-read=6 --never-ready --log WORK/log \
        --name --help --type=14 --background cluttered --offset 3,4 --drop-after-frames 2

    # korvane-uvc
    run korvane-uvc --help
    run korvane-uvc -h
    run korvane-uvc --version
    run korvane-uvc --version=1
    run korvane-uvc --bogus
    run korvane-uvc -x
    run korvane-uvc stray
    run korvane-uvc --
    run korvane-uvc --rep WORK/r.json
    run korvane-uvc --list=1
    run korvane-uvc --frames
    run korvane-uvc --video=
    run korvane-uvc --name ''
    run korvane-uvc --frames 0
    run korvane-uvc --frames=abc
    run korvane-uvc --frames 101
    run korvane-uvc --name a/b
    run korvane-uvc --name x --name-by-camera
    run korvane-uvc --video a --replay b
    run korvane-uvc --record a --replay=b
    # Valid lines: a recording that is not there.
    run korvane-uvc --replay WORK/missing.json --list
    run korvane-uvc --device-dir=WORK/file/dir --replay=WORK/missing.json --name-by-camera \
        --log WORK/log --frames 3

    # korvane-probe
    run korvane-probe --help
    run korvane-probe -h
    run korvane-probe --version
    run korvane-probe --bogus x
    run korvane-probe -x 1
    run korvane-probe --frames
    run korvane-probe --frames 0
    run korvane-probe --frames x
    run korvane-probe --quality 101
    run korvane-probe --format png
    run korvane-probe --out WORK/x.bmp --frames 100001
    run korvane-probe --bogus
    run korvane-probe --fra 5
    run korvane-probe --device-dir=
    run korvane-probe --quality=abc
    # A valid line: no camera in the folder.
    run korvane-probe --device-dir WORK/none --frames 1 --format yuy2 --quality 50 --out WORK/x.bmp
    run korvane-probe --device-dir=WORK/none --frames=1 --format=jpeg --quality=50 --out=WORK/x.bmp
}

if [ $update -eq 1 ]; then
    cases >"$expected"
    echo "wrote $expected"
    exit 0
fi
cases >"$work/actual"
if ! diff -u "$expected" "$work/actual"; then
    fail "the command lines differ from $expected"
fi
echo "PASS: $(grep -c '^\$ ' "$expected") command lines"

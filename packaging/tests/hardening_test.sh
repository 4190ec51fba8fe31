#!/usr/bin/env bash
# Checks that programs were built hardened, from their ELF headers (readelf): position
# independent, all symbols bound at start (BIND_NOW), a read-only relocation segment
# (GNU_RELRO), the stack protector (__stack_chk_fail) and fortified library calls (__*_chk). A
# program may have no call that fortification can check (no buffer of a size the compiler
# knows); it must then not call, unfortified, a function that fortification always replaces
# (the printf family, longjmp). At least one of the programs must carry fortified calls.
#   hardening_test.sh PROGRAM...
set -u
command -v readelf >/dev/null || { echo "FAIL: readelf is missing (binutils)" >&2; exit 1; }
[ "$#" -gt 0 ] || { echo "Usage: hardening_test.sh PROGRAM..." >&2; exit 2; }
failures=0
anyFortified=0
for program in "$@"; do
    name=$(basename "$program")
    if [ ! -f "$program" ]; then
        echo "FAIL: $program does not exist" >&2
        failures=$((failures + 1))
        continue
    fi
    header=$(readelf --file-header "$program")
    dynamic=$(readelf --dynamic "$program")
    segments=$(readelf --program-headers --wide "$program")
    symbols=$(readelf --dyn-syms --wide "$program")
    problems=()
    grep -q 'Type:[[:space:]]*DYN' <<<"$header" || problems+=("not position independent")
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || problems+=("no BIND_NOW")
    grep -q 'GNU_RELRO' <<<"$segments" || problems+=("no GNU_RELRO segment")
    grep -q '__stack_chk_fail' <<<"$symbols" || problems+=("no stack protector (__stack_chk_fail)")
    fortified=$(grep -Eo '__[a-z0-9_]+_chk' <<<"$symbols" | grep -v '^__stack_chk' | sort -u)
    [ -n "$fortified" ] && anyFortified=1
    # Imported functions (undefined dynamic symbols) that a fortified build never calls as such.
    plain=$(awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' <<<"$symbols" |
        grep -Ex '(v?(f|s|sn|d|as)?printf|longjmp|siglongjmp)' | sort -u)
    [ -z "$plain" ] || problems+=("unfortified calls: $(tr '\n' ' ' <<<"$plain")")
    if [ "${#problems[@]}" -gt 0 ]; then
        for p in "${problems[@]}"; do
            echo "FAIL: $name: $p" >&2
        done
        failures=$((failures + 1))
    else
        calls=$(tr '\n' ' ' <<<"$fortified")
        [ -n "$fortified" ] || calls="no call of a checkable form"
        echo "$name: PIE, BIND_NOW, GNU_RELRO, __stack_chk_fail, fortified: $calls"
    fi
done
if [ "$anyFortified" -eq 0 ]; then
    echo "FAIL: none of the programs carries a fortified call (__*_chk)" >&2
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1

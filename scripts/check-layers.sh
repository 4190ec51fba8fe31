#!/bin/bash
# Fails when a top-level folder's product code includes a folder above it in the layer order.
#
# Usage: scripts/check-layers.sh [SOURCE_DIR]
#
# The folders are declared below from the bottom up; a file may include its own folder and any
# folder declared before it. Tests (*/tests/*), the fuzz targets and the benchmarks sit above
# everything and are not checked. Each edge that points up is named with the files that make it.
set -u

src=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$src" || exit 2

# Bottom first.
order=(platform testsupport decode camera sim settings control preview quality capture sheet app
    uvc tools)

# Not checked: test code lives in each folder's tests/, and these folders are tests of a kind.
unchecked=(fuzz bench)

# Edges that point up and are known, as "from -> to", each with a comment saying why it is still
# there and what removes it. None today.
known=()

rank() {
    local i
    for i in "${!order[@]}"; do
        if [ "${order[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

is_known() {
    local k
    for k in "${known[@]+"${known[@]}"}"; do
        [ "$k" = "$1" ] && return 0
    done
    return 1
}

failed=0

# Every top-level folder holding C++ sources has a place in the order (or is left unchecked).
for dir in */; do
    dir=${dir%/}
    case " ${unchecked[*]} " in *" $dir "*) continue ;; esac
    case $dir in build | build-* | out) continue ;; esac
    if [ "$(rank "$dir")" -lt 0 ] &&
        [ -n "$(find "$dir" \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' -o -name '*.cc' \) -print -quit)" ]; then
        echo "check-layers: folder $dir/ has no place in the layer order" >&2
        failed=1
    fi
done

# "from -> to file" for every include of another top-level folder, one grep over all the files.
edges=$(
    for dir in "${order[@]}"; do
        [ -d "$dir" ] || continue
        find "$dir" -path '*/tests/*' -prune -o \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' -o -name '*.cc' \) -type f -print
    done | sort | xargs -r grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' |
        sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"/]+)\/.*/\1 \2/' |
        while read -r file to; do
            from=${file%%/*}
            [ "$to" = "$from" ] || echo "$from -> $to $file"
        done
)

while read -r from arrow to file; do
    [ -z "${from:-}" ] && continue
    rf=$(rank "$from")
    rt=$(rank "$to")
    if [ "$rt" -lt 0 ]; then
        # An include of a folder that is not a layer (a generated header's folder, say) is no
        # edge of the graph unless that folder exists here.
        [ -d "$to" ] || continue
        echo "check-layers: $file includes $to/, which has no place in the layer order" >&2
        failed=1
    elif [ "$rt" -gt "$rf" ] && ! is_known "$from -> $to"; then
        echo "check-layers: upward edge $from -> $to ($file)" >&2
        failed=1
    fi
done <<<"$edges"

if [ "$failed" -ne 0 ]; then
    echo "check-layers: the order, bottom first: ${order[*]}" >&2
    exit 1
fi
echo "check-layers: no upward edge (${order[*]})"

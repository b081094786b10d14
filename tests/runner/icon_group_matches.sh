#!/usr/bin/env bash
# Icon group 101 of the built executable, read back with icoutils' wrestool as an .ico file,
# must be the very file given: the window's icon and the tray's are one artwork.
#
#     icon_group_matches.sh PROGRAM.exe EXPECTED.ico
set -euo pipefail
program=$1
expected=$2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
wrestool -x -t 14 -n 101 "$program" >"$actual"
[[ -s $actual ]] || { echo "$program has no icon group 101" >&2; exit 1; }
# wrestool's .ico ends in zeros after the last image (icoutils 0.32: as many as the group
# resource has bytes); only zeros may follow the file's own bytes.
size=$(stat -c %s "$expected")
if ! cmp -n "$size" "$actual" "$expected" ||
    [[ -n $(tail -c +"$((size + 1))" "$actual" | tr -d '\0') ]]; then
    echo "icon group 101 of $program is not $expected" >&2
    exit 1
fi
echo "icon group 101 is $expected ($(stat -c %s "$expected") bytes)"

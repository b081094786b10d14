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
if ! cmp "$actual" "$expected"; then
    echo "icon group 101 of $program is not $expected" >&2
    exit 1
fi
echo "icon group 101 is $expected ($(stat -c %s "$expected") bytes)"

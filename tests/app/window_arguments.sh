#!/bin/sh
# The window program takes the names on its command line byte for byte: a log whose name is
# not UTF-8 is read, and the PNG beside it is written under its own bytes.
window=$1
log=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; cat "$dir/err"; exit 1; }

name=$(printf '%s/pass\377\376' "$dir")
cp "$log" "$name.kss" || fail "copy"
env -u QT_QPA_PLATFORM "$window" --plot 3 --png "$name.png" "$name.kss" 2>"$dir/err" ||
    fail "plot: exit status"
[ -s "$name.png" ] || fail "plot: no PNG under the name's own bytes"
echo "window arguments: 1 passed, 0 failed"

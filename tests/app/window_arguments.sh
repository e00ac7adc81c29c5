#!/bin/sh
# The window program's command line: names byte for byte (a log whose name is not UTF-8 is
# read, and the PNG beside it is written under its own bytes), --opt=value, and --help and
# --version without a display.
window=$1
log=$2
version=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; cat "$dir/err"; exit 1; }
passed=0
pass() { passed=$((passed + 1)); }
bare() { env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$window" "$@"; }

name=$(printf '%s/pass\377\376' "$dir")
cp "$log" "$name.kss" || fail "copy"
bare --plot 3 --png "$name.png" "$name.kss" 2>"$dir/err" || fail "plot: exit status"
[ -s "$name.png" ] || fail "plot: no PNG under the name's own bytes"
pass

bare --plot=1,3 --size=300x200 --png="$dir/joined.png" -- "$log" 2>"$dir/err" ||
    fail "--opt=value: exit status"
[ "$(head -c 8 "$dir/joined.png" | od -An -c | tr -d ' ')" = '211PNG\r\n032\n' ] ||
    fail "--opt=value: no PNG"
pass

for help in --help -h; do
    bare "$help" >"$dir/out" 2>"$dir/err" || fail "$help: exit status"
    for option in "--plot CH" "--png FILE" "--size WxH" "--time-axis" "--lines" "LOG" "--version"; do
        grep -q -- "$option" "$dir/out" || fail "$help: no $option in $(cat "$dir/out")"
    done
    [ -s "$dir/err" ] && fail "$help: a message"
    pass
done

bare --version >"$dir/out" 2>"$dir/err" || fail "--version: exit status"
[ "$(cat "$dir/out")" = "vesk-decoder $version" ] || fail "--version: $(cat "$dir/out")"
pass

bare --colour "$log" >"$dir/out" 2>"$dir/err"
[ $? -eq 2 ] || fail "unknown option: exit status"
grep -q "^vesk-decoder: unknown option '--colour'" "$dir/err" || fail "unknown option: message"
grep -q "^usage: vesk-decoder" "$dir/err" || fail "unknown option: no usage"
pass
echo "window arguments: $passed passed, 0 failed"

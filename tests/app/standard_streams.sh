#!/bin/sh
# The installed tool and its standard streams: a full or closed output fails with a message,
# "-" reads a log from a pipe, and a reader that goes away (head) ends the tool with status 0.
cli=$1
log=$2
generate=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
err=$dir/err
fail() { echo "FAIL: $*"; cat "$err"; exit 1; }

"$cli" "$log" >/dev/full 2>"$err"
[ $? -eq 1 ] || fail "full output: exit status"
grep -q "cannot write the output: No space left on device" "$err" || fail "full output: message"

"$cli" --export - --format csv "$log" >/dev/full 2>"$err"
[ $? -eq 1 ] || fail "export into a full output: exit status"
grep -q "cannot write the output: No space left on device" "$err" || fail "full export: message"

"$cli" --summary "$log" >&- 2>"$err"
[ $? -eq 1 ] || fail "closed output: exit status"
grep -q "cannot write the output: standard output is closed" "$err" || fail "closed output: message"

from_file=$("$cli" "$log") || fail "file: exit status"
from_pipe=$(cat "$log" | "$cli" -) || fail "pipe: exit status"
[ -n "$from_pipe" ] && [ "$from_pipe" = "$from_file" ] || fail "pipe: other beacons than the file"

# Far more output than a pipe holds, so the tool is still writing when head has gone.
"$generate" --passes 20000 --beacons-per-pass 10 --other-per-pass 1 "$dir/big.kss" >/dev/null ||
    fail "generate the log"
closed=0
for arguments in "" "--frames" "--export - --format json" "--export - --format lp"; do
    # shellcheck disable=SC2086 # the options are words
    status=$( { "$cli" $arguments "$dir/big.kss" 2>"$err"; echo $? >"$dir/status"; } | head -n 1 >/dev/null
              cat "$dir/status")
    [ "$status" -eq 0 ] || fail "head after '$arguments': exit status $status"
    [ -s "$err" ] && fail "head after '$arguments': a message"
    closed=$((closed + 1))
done
echo "standard streams: $((5 + closed)) passed, 0 failed"

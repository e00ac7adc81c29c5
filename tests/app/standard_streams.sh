#!/bin/sh
# The installed tool and its standard streams: a full or closed output fails with a message,
# and "-" reads a log from a pipe.
cli=$1
log=$2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
fail() { echo "FAIL: $*"; cat "$err"; exit 1; }

"$cli" "$log" >/dev/full 2>"$err"
[ $? -eq 1 ] || fail "full output: exit status"
grep -q "cannot write the output: No space left on device" "$err" || fail "full output: message"

"$cli" --summary "$log" >&- 2>"$err"
[ $? -eq 1 ] || fail "closed output: exit status"
grep -q "cannot write the output: standard output is closed" "$err" || fail "closed output: message"

from_file=$("$cli" "$log") || fail "file: exit status"
from_pipe=$(cat "$log" | "$cli" -) || fail "pipe: exit status"
[ -n "$from_pipe" ] && [ "$from_pipe" = "$from_file" ] || fail "pipe: other beacons than the file"
echo "standard streams: 4 passed, 0 failed"

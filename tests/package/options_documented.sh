#!/bin/sh
# Every option a program's --help names is in its man page, and every option of the tool is
# in its bash completion: a new option cannot be left out of either.
cli=$1
window=$2
package=$3
failed=0
passed=0
# (--option=VALUE is how the help writes any option with its value.)
options() { "$1" --help | grep -oE -- '--[a-z][a-z-]*' | grep -vx -- --option | sort -u; }
covers() { # covers FILE PROGRAM: each option of PROGRAM's --help in FILE
    for option in $(options "$2"); do
        # in a man page the dashes are written \-
        pattern=$(printf '%s' "$option" | sed 's/-/\\\\?-/g')
        if grep -qE -- "$pattern" "$1"; then
            passed=$((passed + 1))
        else
            echo "FAIL: $option of $(basename "$2") is not in $(basename "$1")"
            failed=$((failed + 1))
        fi
    done
}
covers "$package/vesk-decoder-cli.1" "$cli"
covers "$package/vesk-decoder-cli.bash" "$cli"
covers "$package/vesk-decoder.1" "$window"
echo "options documented: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

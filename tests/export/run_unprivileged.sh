#!/bin/sh
# Runs a test program as an unprivileged user when we are root (as in CI), so that the
# tests of folders without write access test something: root writes anywhere.
# Usage: run_unprivileged.sh PROGRAM [ARGUMENTS...]
set -eu
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1; then
    exec "$@"
fi
# A copy in a folder the user can reach: the build tree may lie under a private home.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
program="$dir/$(basename "$1")"
cp "$1" "$program"
shift
HOME="$dir" setpriv --reuid=65534 --regid=65534 --clear-groups "$program" "$@"

#!/bin/sh
# Dire Wolf accepts docs/direwolf.conf: it reads every line and opens its KISS TCP port 8001.
# Run inside in_private_network.sh, since Dire Wolf listens on every interface; skipped (77)
# where no private network or no direwolf is to be had.
config=$1
if [ -n "${VESK_NO_PRIVATE_NETWORK:-}" ]; then
    echo "skipped: $VESK_NO_PRIVATE_NETWORK"
    exit 77
fi
command -v direwolf >/dev/null || { echo "skipped: direwolf is not installed"; exit 77; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# No sound card: the audio comes by UDP, so Dire Wolf waits for it until the timeout ends it.
timeout 3 direwolf -c "$config" -t 0 >"$out" 2>&1 </dev/null
cat "$out"
if grep -qiE "unrecognized|invalid|error|unknown|ignored" "$out"; then
    echo "FAIL: direwolf complains about $config"
    exit 1
fi
grep -q "Ready to accept KISS TCP client application 0 on port 8001" "$out" ||
    { echo "FAIL: no KISS TCP port 8001"; exit 1; }
echo "direwolf config: 1 passed, 0 failed"

#!/bin/sh
# Runs a test program in a network namespace of its own, whose only interface is loopback: a
# server that binds every interface (Dire Wolf does) is then reachable from loopback only.
for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then
        exec unshare $flags sh -c 'ip link set lo up && exec "$@"' sh "$@"
    fi
done
VESK_NO_PRIVATE_NETWORK="no private network namespace (unshare -n failed)" exec "$@"

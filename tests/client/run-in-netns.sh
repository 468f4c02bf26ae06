#!/bin/sh
# Runs a test program in a network namespace of its own: only a loopback interface, a hosts file
# that names both loopback addresses, and a DNS server address on which the program itself may
# listen. v6.test has an address off the loopback, because glibc answers an IPv4 query for a
# name of ::1 with 127.0.0.1. Exits 77 (skipped) where namespaces cannot be made.
set -u
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null 2>&1; then
    echo "skipped: needs root and ip(8) for a network namespace"
    exit 77
fi
name="cnx-dual-$$"
dir="/etc/netns/$name"
cleanup() {
    ip netns del "$name" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
mkdir -p "$dir" || exit 77
cat >"$dir/hosts" <<HOSTS
127.0.0.1 localhost dual.test v4.test
::1 localhost dual.test
2001:db8::1 v6.test
HOSTS
cat >"$dir/resolv.conf" <<RESOLV
nameserver 127.0.0.1
options timeout:5 attempts:1
RESOLV
if ! ip netns add "$name" 2>/dev/null; then
    echo "skipped: cannot create a network namespace"
    exit 77
fi
ip netns exec "$name" ip link set lo up || exit 1
ip netns exec "$name" "$@"

#!/bin/sh
# Runs a test program as an ordinary user. As root, permission bits do not stop reads or writes,
# so tests of unreadable files and read-only directories need to drop root first. Without root
# those tests run in the normal suite already, so there is nothing to do here.
if [ "$(id -u)" != 0 ]; then
    echo "not root: the permission tests ran in the main suite"
    exit 0
fi
exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "$@"

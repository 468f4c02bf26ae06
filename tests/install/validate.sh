#!/usr/bin/env bash
# Runs a format's own validator on the installed files; any complaint fails.
#   validate.sh desktop ROOT
#   validate.sh metainfo ROOT
#   validate.sh manpages ROOT
#   validate.sh units ROOT USER_UNIT_DIR SYSTEM_UNIT_DIR BINDIR
#       *_UNIT_DIR: the units' folders under ROOT; BINDIR: where the services expect the updater
#   validate.sh security ROOT SYSTEM_UNIT_DIR BINDIR
#       the system service's exposure as systemd-analyze security rates it: at most 1.5 of 10
# Exit status 77 means the validator is not installed here and the check was skipped.
set -euo pipefail
kind=$1 root=$2

# Fails when the command exits non-zero or prints anything.
silent() {
    local out
    if ! out=$("$@" 2>&1) || [ -n "$out" ]; then
        printf '%s: %s\n' "$*" "$out" >&2
        return 1
    fi
}

case "$kind" in
desktop)
    entry=$root/share/applications/dalvane-ddns.desktop
    silent desktop-file-validate "$entry"
    # The entry names a program and an icon; both must be among the installed files.
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon_name=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$root/bin/$exec_name" ] || { echo "Exec=$exec_name is not installed in bin/" >&2; exit 1; }
    [ -n "$(find "$root/share/icons/hicolor" -name "$icon_name.png" -print -quit)" ] ||
        { echo "Icon=$icon_name is not installed" >&2; exit 1; }
    ;;
metainfo)
    # The file on its own, then the tree, which also finds the desktop entry it launches.
    # appstreamcli passes with warnings; only its informational notes are acceptable here.
    appstream() {
        local out
        out=$(appstreamcli "$@" 2>&1) || { printf 'appstreamcli %s:\n%s\n' "$*" "$out" >&2; exit 1; }
        if grep -E '^ *[EW]: ' <<<"$out" >&2; then exit 1; fi
    }
    appstream validate --no-net "$root/share/metainfo/org.example.dalvane.ddns.metainfo.xml"
    appstream validate-tree --no-net "$root"
    ;;
manpages)
    for page in "$root"/share/man/man1/*.1.gz; do
        out=$(gzip -dc "$page" | groff -man -ww -z 2>&1)
        [ -z "$out" ] || { printf '%s:\n%s\n' "$page" "$out" >&2; exit 1; }
    done
    ;;
units | security)
    command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed" >&2; exit 77; }
    if [ "$kind" = units ]; then
        user_units=$root/$3 system_units=$root/$4 bindir=$5
    else
        user_units="" system_units=$root/$3 bindir=$4
    fi
    # Each service with the options that make it what it is: the user's reads the user's own
    # settings, the system's the administrator's, handed over as a credential.
    expect_exec() {
        grep -qxF "ExecStart=$bindir/dalvane-ddns-update $2" "$1/dalvane-ddns-update.service" ||
            { echo "$1/dalvane-ddns-update.service does not run $bindir/dalvane-ddns-update $2" >&2; exit 1; }
    }
    [ -z "$user_units" ] || expect_exec "$user_units" "--if-changed"
    expect_exec "$system_units" "--config %d/Config.ini --if-changed"

    # systemd-analyze checks that the service's program exists; the units are checked here against
    # a stand-in at the same name, with the installed manual pages for their Documentation= keys.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -m 0700 "$work/runtime" "$work/user" "$work/system"
    printf '#!/bin/sh\n' >"$work/dalvane-ddns-update"
    chmod +x "$work/dalvane-ddns-update"
    stand_in() {
        sed "s|^ExecStart=$bindir/|ExecStart=$work/|" "$1/dalvane-ddns-update.service" >"$2/dalvane-ddns-update.service"
        cp "$1/dalvane-ddns-update.timer" "$2/"
    }
    stand_in "$system_units" "$work/system"
    if [ "$kind" = security ]; then
        systemd-analyze security --help | grep -q -- --offline ||
            { echo "this systemd-analyze cannot rate a unit file offline" >&2; exit 77; }
        # The threshold counts in tenths: 15 is an exposure of 1.5.
        out=$(systemd-analyze security --offline=yes --threshold=15 "$work/system/dalvane-ddns-update.service" 2>&1) ||
            { printf '%s\n' "$out" | grep -E '✗|exposure' >&2; exit 1; }
        exit 0
    fi
    stand_in "$user_units" "$work/user"
    silent env MANPATH="$root/share/man" XDG_RUNTIME_DIR="$work/runtime" \
        systemd-analyze verify --user "$work/user/dalvane-ddns-update.service" "$work/user/dalvane-ddns-update.timer"
    silent env MANPATH="$root/share/man" \
        systemd-analyze verify "$work/system/dalvane-ddns-update.service" "$work/system/dalvane-ddns-update.timer"
    ;;
*)
    echo "unknown check: $kind" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Runs a format's own validator on the installed files; any complaint fails.
#   validate.sh desktop ROOT
#   validate.sh metainfo ROOT
#   validate.sh manpages ROOT
#   validate.sh units ROOT UNIT_DIR BINDIR
#       UNIT_DIR: the user units' folder under ROOT; BINDIR: where the service expects the updater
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
units)
    command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed" >&2; exit 77; }
    units=$root/$3 bindir=$4
    grep -qx "ExecStart=$bindir/dalvane-ddns-update --if-changed" "$units/dalvane-ddns-update.service" ||
        { echo "the service does not run $bindir/dalvane-ddns-update --if-changed" >&2; exit 1; }
    # systemd-analyze checks that the service's program exists; the units are checked here against
    # a stand-in at the same name, with the installed manual pages for their Documentation= keys.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -m 0700 "$work/runtime"
    printf '#!/bin/sh\n' >"$work/dalvane-ddns-update"
    chmod +x "$work/dalvane-ddns-update"
    sed "s|^ExecStart=$bindir/|ExecStart=$work/|" "$units/dalvane-ddns-update.service" >"$work/dalvane-ddns-update.service"
    cp "$units/dalvane-ddns-update.timer" "$work/"
    silent env MANPATH="$root/share/man" XDG_RUNTIME_DIR="$work/runtime" \
        systemd-analyze verify --user "$work/dalvane-ddns-update.service" "$work/dalvane-ddns-update.timer"
    ;;
*)
    echo "unknown check: $kind" >&2
    exit 2
    ;;
esac

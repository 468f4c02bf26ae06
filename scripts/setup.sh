# Sourced by the scripts: installs what a fresh Debian 12 machine lacks, and builds through the
# presets in CMakePresets.json, which own the build folders and their settings. A script sets
# PRESET (default: dev) before sourcing this file; BUILD_DIR is then that preset's folder.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PRESET="${PRESET:-dev}"

# The build folder of a configure preset, read from CMakePresets.json.
preset_dir() {
    awk -v name="\"$1\"" '
        $0 ~ "\"name\": " name { found = 1 }
        found && /"binaryDir"/ { sub(/.*"binaryDir": "\$\{sourceDir\}\//, ""); sub(/".*/, ""); print; exit }
    ' "$ROOT/CMakePresets.json"
}
BUILD_DIR="$ROOT/$(preset_dir "$PRESET")"
[ "$BUILD_DIR" != "$ROOT/" ] || { echo "no preset named $PRESET in CMakePresets.json" >&2; exit 2; }

# What each script needs, so that none installs more than its job: every build needs PACKAGES;
# scripts/run adds RUN_PACKAGES, scripts/test TEST_PACKAGES, scripts/package PACKAGE_TOOLS
# (and CHECK_TOOLS with --check), scripts/screenshot SCREENSHOT_TOOLS.
PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libboost-dev libgnutls28-dev libssl-dev
    gettext
)
# The window's texts are Chinese; without a CJK font they show as boxes.
RUN_PACKAGES=(fonts-wqy-microhei)
# GoogleTest; the window's font and a virtual X server for its tests; nginx and openssl for the
# end-to-end and https tests; the validators of the installed files; the locales the updater's
# messages are tested in (see ensure_test_locales).
TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    locales
    "${RUN_PACKAGES[@]}" xvfb xauth
    nginx-light openssl
    iproute2
    desktop-file-utils appstream groff systemd
)
PACKAGE_TOOLS=(dpkg-dev file)
CHECK_TOOLS=(lintian)
SCREENSHOT_TOOLS=("${RUN_PACKAGES[@]}" xvfb xauth imagemagick x11-utils python3)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The services that start at boot, by the links that enable them: systemd's and SysV's.
enabled_services() {
    {
        find /etc/systemd/system -type l -path '*.wants/*' -printf '%f\n' 2>/dev/null || true
        find /etc/rc[2-5].d -name 'S*' -printf '%f\n' 2>/dev/null | sed 's/^S[0-9]*//' || true
    } | LC_ALL=C sort -u
}

# install_missing [more packages...]: installs those of PACKAGES and the ones given that are
# missing, after saying which. A package's service (nginx's, for one) neither starts during the
# installation nor stays enabled: only the tests start what they need, on loopback ports.
install_missing() {
    local missing=() p
    for p in "${PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
        fi
    done
    ((${#missing[@]})) || return 0
    echo "$(basename "$0") needs these packages, which are missing; installing them with apt-get:"
    echo "    ${missing[*]}"

    local policy=/usr/sbin/policy-rc.d added_policy="" before unit
    before=$(enabled_services)
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
        as_root chmod 755 "$policy"
        added_policy=1
    fi
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    [ -z "$added_policy" ] || as_root rm -f "$policy"

    while IFS= read -r unit; do
        echo "Disabling $unit, which the installation enabled"
        case "$unit" in
        *.service | *.socket | *.timer | *.path | *.target)
            as_root systemctl disable --quiet "$unit" || true
            [ ! -d /run/systemd/system ] || as_root systemctl stop "$unit" || true
            ;;
        *) as_root update-rc.d "$unit" disable >/dev/null 2>&1 || true ;;
        esac
    done < <(LC_ALL=C comm -13 <(echo "$before") <(enabled_services))
}

# The updater's messages are tested in Chinese as well as in English: generates the Chinese UTF-8
# locale where the system lacks it (Debian's locales package ships its source, not the locale).
TEST_LOCALES=(zh_CN.UTF-8)
ensure_test_locales() {
    local wanted have
    have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
    for wanted in "${TEST_LOCALES[@]}"; do
        grep -qxF "$(tr '[:upper:]' '[:lower:]' <<<"${wanted/UTF-8/utf8}")" <<<"$have" && continue
        echo "Generating the $wanted locale for the tests"
        as_root localedef -i "${wanted%%.*}" -f "${wanted#*.}" "$wanted"
    done
}

# configure_and_build [cmake --build arguments...]
configure_and_build() {
    (cd "$ROOT" && cmake --preset "$PRESET" >/dev/null && cmake --build --preset "$PRESET" "$@")
}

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

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libboost-dev libgnutls28-dev libssl-dev openssl
    libgtest-dev libgmock-dev
    fonts-wqy-microhei
    xvfb xauth
    nginx-light
    desktop-file-utils appstream groff systemd
)
# Needed only by scripts/package and scripts/screenshot, which ask for them.
PACKAGE_TOOLS=(dpkg-dev file lintian)
SCREENSHOT_TOOLS=(imagemagick x11-utils python3)

# install_missing [more packages...]: PACKAGES and the ones given.
install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# configure_and_build [cmake --build arguments...]
configure_and_build() {
    (cd "$ROOT" && cmake --preset "$PRESET" >/dev/null && cmake --build --preset "$PRESET" "$@")
}

# Sourced by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks,
# then configures the build in build/ (or $BUILD_DIR).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-2}"

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libboost-dev libssl-dev openssl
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

configure_and_build() {
    # The tests install the build into a prefix of its own inside the build tree.
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
        -DCMAKE_INSTALL_PREFIX="$BUILD_DIR/prefix" "$@" >/dev/null
    cmake --build "$BUILD_DIR" -j "$JOBS"
}

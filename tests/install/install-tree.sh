#!/usr/bin/env bash
# Installs the build into a fresh folder, as `cmake --install <build> --prefix <folder>` would for
# a user.
#   install-tree.sh CMAKE BUILD_DIR ROOT
set -euo pipefail
cmake=$1 build=$2 root=$3
rm -rf "$root"
"$cmake" --install "$build" --prefix "$root" >/dev/null

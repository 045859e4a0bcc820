#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks and builds Zuvola into build/.
# Run as root or as a user who may sudo; only the package installation needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake g++ pkg-config make
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
    libfluidsynth-dev fluidsynth timgm6mb-soundfont
    fonts-ipafont-gothic
    libgtest-dev
    xvfb xauth openbox trayer xdotool x11-utils
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(sudo)
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

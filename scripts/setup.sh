#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks and builds Zuvola.
#   setup.sh [--tests] [--bench] [cmake options...]
# BUILD_DIR names the build folder (default build); BUILD_TARGETS, when set, the only targets
# built.
# The program's own needs are always installed; --tests adds what only the tests use (their
# X server, tray host and desktop peers), --bench what only the benchmarks use. The tests'
# sound server is installed by the test and benchmark commands themselves, never here: the run
# command builds through this script, and on a desktop that server would compete with the
# desktop's own.
# Run as root or as a user who may sudo; only the package installation needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake g++ pkg-config make
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
    qt6-tools-dev qt6-l10n-tools
    libfluidsynth-dev libebur128-dev timgm6mb-soundfont
    fonts-ipafont-gothic qt6-translations-l10n
)
test_packages=(
    libgtest-dev
    xvfb xauth openbox trayer xdotool x11-utils
    dbus playerctl dunst desktop-file-utils appstream shared-mime-info file dpkg-dev fluidsynth
    lintian
    fluid-soundfont-gm fluidr3mono-gm-soundfont
    clang libfuzzer-14-dev openttd-openmsx planetblupi-music-midi
)
bench_packages=(
    fluidsynth
    xvfb xauth openbox trayer
)
cmake_args=()
for arg in "$@"; do
    case $arg in
    --tests) packages+=("${test_packages[@]}") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
    *) cmake_args+=("$arg") ;;
    esac
done

./scripts/install-packages.sh "${packages[@]}"

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"

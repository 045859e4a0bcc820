#!/usr/bin/env bash
# Sets everything up and starts Zuvola with its defaults: the system's General MIDI SoundFont
# and the settings in ~/.config/zuvola/registry.reg.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-run ./scripts/setup.sh -DZUVOLA_TESTS=OFF -DZUVOLA_BENCH=OFF
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    # No desktop here: give the program a virtual one with a window manager and a tray.
    ./scripts/install-packages.sh xvfb xauth openbox trayer
    display=:${ZUVOLA_DISPLAY:-57}
    echo "No display found; starting a virtual one on $display"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
    export DISPLAY=$display
    sleep 1
    openbox >/dev/null 2>&1 &
    trayer --edge top --align right --widthtype request >/dev/null 2>&1 &
fi
exec ./build-run/bin/zuvola

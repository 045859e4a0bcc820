#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors, and runs every test; then builds the
# threaded parts with ThreadSanitizer and runs their tests again under it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build ./scripts/setup.sh --tests -DWERROR=ON -DTSAN=OFF
# Under a session bus of its own, as a desktop session has one; the tests that need a tray
# watcher, or no bus at all, start or leave their own.
(cd build && dbus-run-session -- ctest --output-on-failure -j 2)
BUILD_DIR=build-tsan ./scripts/setup.sh --tests -DWERROR=ON -DTSAN=ON -DZUVOLA_BENCH=OFF
# No session bus there: the bus's own threads are not what these runs look at.
(cd build-tsan &&
    env -u DBUS_SESSION_BUS_ADDRESS ctest --output-on-failure -L threads --repeat until-fail:3)

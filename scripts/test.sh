#!/usr/bin/env bash
# Sets everything up and runs every test, in four stages (docs/BENCHMARKS.md gives their cost):
#   1. a build with warnings as errors: every test;
#   2. the same under AddressSanitizer and UndefinedBehaviorSanitizer, leaks included: every
#      test again, the first report failing it;
#   3. the threaded parts under ThreadSanitizer: the tests labelled "threads", three times;
#   4. the fuzz targets (clang, libFuzzer) once over their corpora, with no new search.
# Each stage's time is printed as it ends, with the processor time of all it ran: on a
# machine shared with other work, the second says what the stage costs.
set -euo pipefail
cd "$(dirname "$0")/.."
hz=$(getconf CLK_TCK)
children_ticks() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
started=$SECONDS
ticks=$(children_ticks)
stage_done() { # name
    local now
    now=$(children_ticks)
    echo "== stage $1: $((SECONDS - started)) s, processor $(((now - ticks) / hz)) s"
    started=$SECONDS
    ticks=$now
}

# The sound tests hear the SoundFonts the first stage installs: none of them may be passed over.
export ZUVOLA_REQUIRE_SOUNDFONTS=1
# Line tables only (-g1): the reports still name file and line, and the build is a fifth quicker.
g1=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# The tests' private sound servers, PulseAudio and PipeWire with its PulseAudio service: installed
# here only, since on a desktop a second server would fight the desktop's own for its socket.
./scripts/install-packages.sh pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber rtkit
BUILD_DIR=build ./scripts/setup.sh --tests -DWERROR=ON -DTSAN=OFF "$g1"
# Under a session bus of its own, as a desktop session has one; the tests that need a tray
# watcher, or no bus at all, start or leave their own.
(cd build && dbus-run-session -- ctest --output-on-failure -j 2)
stage_done "1 (build, every test)"

BUILD_DIR=build-asan ./scripts/setup.sh --tests -DWERROR=ON -DASAN=ON -DZUVOLA_BENCH=OFF
(cd build-asan &&
    ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
        UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0" \
        dbus-run-session -- ctest --output-on-failure -j 2)
stage_done "2 (address and undefined behaviour, every test)"

# Only what the threaded tests run is built again.
threaded=$(cd build && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
BUILD_DIR=build-tsan BUILD_TARGETS=$threaded ./scripts/setup.sh --tests -DWERROR=ON -DTSAN=ON \
    -DZUVOLA_BENCH=OFF "$g1"
# No session bus there: the bus's own threads are not what these runs look at.
(cd build-tsan &&
    env -u DBUS_SESSION_BUS_ADDRESS ctest --output-on-failure -L threads --repeat until-fail:3)
stage_done "3 (threads)"

CXX=clang++ BUILD_DIR=build-fuzz ./scripts/setup.sh --tests -DZUVOLA_FUZZ=ON -DWERROR=ON
(cd build-fuzz && ctest --output-on-failure -j 2)
stage_done "4 (fuzz corpora)"

#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks that hear a sound server start a private PulseAudio and a private PipeWire, as
# the tests do.
./scripts/install-packages.sh pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber rtkit
./scripts/setup.sh --tests --bench -DZUVOLA_BENCH=ON
for b in build/bench/bench_*; do
    [[ -x $b ]] || continue
    echo "== $(basename "$b")"
    "$b"
done

#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --tests --bench -DZUVOLA_BENCH=ON
for b in build/bench/bench_*; do
    [[ -x $b ]] || continue
    echo "== $(basename "$b")"
    "$b"
done

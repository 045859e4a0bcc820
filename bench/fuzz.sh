#!/usr/bin/env bash
# Fuzzes the readers of files that anyone can hand the program, each target for SECONDS
# (default 60), one after the other on one core at the lowest priority. Each target starts
# from the committed corpus (and the Debian songs for the MIDI loader) and grows a working
# corpus in build-fuzz/corpus/; a crashing input is left in build-fuzz/crashes/. Prints each
# target's executions per second and the coverage it reached (edges of the code built with
# coverage: the program's readers, not FluidSynth, whose library is Debian's). The time-out
# is generous because the wall clock runs on while the lowest priority waits for other work.
#   bench/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_reg_file fuzz_path_codec fuzz_smf_player fuzz_sound_font
    fuzz_xmi fuzz_mus fuzz_hmp fuzz_hmi fuzz_mids)
./scripts/install-packages.sh clang libfuzzer-14-dev openttd-openmsx planetblupi-music-midi \
    cmake pkg-config qt6-base-dev libfluidsynth-dev timgm6mb-soundfont
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUVOLA_FUZZ=ON \
    -DWERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" "${targets[@]/#/--target=}"

songs=(/usr/share/games/openttd/baseset/openmsx /usr/share/planetblupi/music)
status=0
for t in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t"
    seeds=("tests/fuzz/corpus/$t")
    [[ $t == fuzz_smf_player ]] && seeds+=("${songs[@]}")
    log=build-fuzz/$t.log
    nice -n 19 "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=120 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t/" \
        "build-fuzz/corpus/$t" "${seeds[@]}" >"$log" 2>&1 || status=1
    last=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\) .*/\1 edges, \2 features, corpus \3/p' <<<"$last")
    echo "$t: ${runs:-?} runs in $seconds s, ${rate:-?} per second, $cov"
    if grep -qE '^SUMMARY|ERROR: libFuzzer' "$log"; then
        echo "  found a fault: see $log and build-fuzz/crashes/$t/"
        status=1
    fi
done
exit "$status"

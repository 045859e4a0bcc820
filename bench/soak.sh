#!/usr/bin/env bash
# Soak: the real program under Xvfb, the synthesizer on the "file" driver (into /dev/null),
# chaining songs of 50 ms to 300 ms, first in list mode over 2,000 songs, then over a folder
# tree with subfolders. Every 2 s it samples the program's resident memory, open file
# descriptors, threads and processor time; each song's start is read from its MPRIS
# announcement on a private session bus. The clock starts after a warm-up of a few minutes
# from the first song: until then the heap and the caches settle (the instruments' samples,
# the song list's widgets rebuilt at every pick), and a leak is a rise after it. Each phase's
# samples (seconds on the clock, negative in the warm-up; kB resident, threads, descriptors,
# processor seconds) and song starts are left in the build folder's soak/. Fails when a
# target is missed:
#   - resident memory grows less than 1 MB from the first minute to the last;
#   - no growth of descriptors or threads;
#   - no song skipped twice in a row (every song here is a good one, so no skip has a
#     reason) and the chain never stalls;
#   - the program ends cleanly when asked (under LeakSanitizer: no leak).
#   bench/soak.sh [--lsan] [LIST_MINUTES [TREE_MINUTES [WARM_UP_MINUTES]]]  (10, 3 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
lsan=0
if [[ ${1:-} == --lsan ]]; then
    lsan=1
    shift
fi
list_minutes=${1:-10}
tree_minutes=${2:-3}
warm_up=$((${3:-5} * 60))

./scripts/install-packages.sh xvfb xauth dbus
if ((lsan)); then
    build=build-lsan
    BUILD_DIR=$build BUILD_TARGETS="Zuvola soak_songs" ./scripts/setup.sh --bench -DLSAN=ON \
        -DZUVOLA_TESTS=OFF -DZUVOLA_BENCH=ON
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
else
    build=build
    BUILD_DIR=$build BUILD_TARGETS="Zuvola soak_songs" ./scripts/setup.sh --bench
fi
exe=$PWD/$build/bin/zuvola
# The samples, the song starts and the program's messages of each phase are kept here.
logs=$PWD/$build/soak
mkdir -p "$logs"

work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
    3>"$work/bus" 4>"$work/bus.pid"
pids+=("$(cat "$work/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")

"$build/bench/soak_songs" list "$work/list" 2000 >/dev/null
"$build/bench/soak_songs" tree "$work/tree" >/dev/null
failed=0

# The settings of one phase: autostart, the "file" driver, and the songs' source.
write_store() { # mode
    local config=$work/config/zuvola
    rm -rf "$work/config"
    mkdir -p "$config"
    {
        printf 'Windows Registry Editor Version 5.00\n\n'
        printf '[HKEY_CURRENT_USER\\Software\\ZuvolaPlatform\\Synth]\n'
        printf '"AudioDriver"="file"\n"AudioFile"="/dev/null"\n\n'
        printf '[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"AutoRun"="1"\n'
        if [[ $1 == list ]]; then
            printf '"IsDir"="0"\n\n[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n'
            printf '"FileCount"="2000"\n'
            for ((i = 0; i < 2000; i++)); do
                printf '"FILE%d"="%s/list/song%04d.mid"\n' "$i" "$work" "$i"
            done
        else
            printf '"IsDir"="1"\n"SUBDir"="1"\n"DirName"="%s/tree"\n' "$work"
        fi
    } >"$config/registry.reg"
}

# Song starts "time length_us" from the MPRIS announcements.
song_starts() { # monitor log
    awk '/^signal time=/ { split($2, t, "="); now = t[2]; url = 0 }
         /string "xesam:url"/ { url = 1 }
         /string "mpris:length"/ { getline; len = $3 }
         /string "mpris:trackid"/ { pending = 1 }
         pending && /^   \]/ { if (url) print now, len; pending = 0; url = 0; len = 0 }' "$1"
}

run_phase() { # name mode minutes
    local name=$1 mode=$2 seconds=$(($3 * 60))
    write_store "$mode"
    dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
        "type='signal',member='PropertiesChanged',path='/org/mpris/MediaPlayer2'" \
        >"$work/$name.monitor" 2>/dev/null &
    local monitor=$!
    pids+=("$monitor")
    sleep 1
    XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work "$exe" 2>"$work/$name.stderr" &
    local pid=$!
    pids+=("$pid")
    # The warm-up starts with the first song, once the SoundFont is loaded: the first minute is
    # the program at work, not its start-up.
    local w
    for ((w = 0; w < 1200; w++)); do
        grep -q 'xesam:url' "$work/$name.monitor" && break
        [[ -d /proc/$pid ]] || break
        sleep 0.1
    done
    local hz start
    hz=$(getconf CLK_TCK)
    start=$(awk -v n="$(date +%s.%N)" -v w="$warm_up" 'BEGIN { printf "%.3f", n + w }')
    : >"$work/$name.samples"
    for ((t = -warm_up; t <= seconds; t += 2)); do
        sleep $(awk -v s="$start" -v t="$t" -v n="$(date +%s.%N)" 'BEGIN { d = s + t - n; print (d > 0 ? d : 0) }')
        if [[ ! -d /proc/$pid ]]; then
            echo "$name: the program ended by itself after ${t} s" >&2
            failed=1
            break
        fi
        read -r utime stime < <(awk '{ print $14, $15 }' "/proc/$pid/stat")
        echo "$t $(awk '/^VmRSS/ { r = $2 } /^Threads/ { th = $2 } END { print r, th }' \
            "/proc/$pid/status") $(ls "/proc/$pid/fd" | wc -l) \
            $(awk -v u="$utime" -v s="$stime" -v hz="$hz" 'BEGIN { print (u + s) / hz }')" \
            >>"$work/$name.samples"
    done
    local code=0
    if [[ -d /proc/$pid ]]; then
        kill -TERM "$pid"
        wait "$pid" || code=$?
    else
        wait "$pid" || code=$?
    fi
    sleep 1
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
    if ((code != 0)); then
        echo "$name: the program ended with code $code" >&2
        sed -n '1,60p' "$work/$name.stderr" >&2
        failed=1
    fi
    song_starts "$work/$name.monitor" >"$work/$name.songs"
    cp "$work/$name.samples" "$work/$name.songs" "$work/$name.stderr" "$logs/"
    report "$name" "$seconds" "$start" || failed=1
}

# Growth from the first minute on the clock to the last, and the songs' chain (the warm-up's
# songs included).
#   - Memory: the mean of each minute's samples.
#   - Descriptors and threads: each minute's least value. A directory walk holds a few folders
#     open for a moment, so a sample may catch it; a leak raises the floor.
#   - A song is cut short when the next one started more than 50 ms before its music ended,
#     unless the two songs around that start together had their time: then the start was
#     only announced late. The chain stalls when a song ran 5 s past its music, the last one
#     included.
report() { # name seconds start_epoch
    awk -v name="$1" -v total="$2" -v epoch="$3" -v warm="$warm_up" '
        FNR == 1 { file++ }
        file == 1 && $1 < 0 { w++; if (w == 1) wfirst = $2; wlast = $2 }
        file == 1 && $1 >= 0 { n++; t[n] = $1; rss[n] = $2; thr[n] = $3; fd[n] = $4; cpu[n] = $5 }
        file == 2 { s++; st[s] = $1; len[s] = $2 / 1e6; if ($1 >= epoch) clocked++ }
        function least(a, b) { return a == "" || b < a ? b : a }
        END {
            end = t[n]
            for (i = 1; i <= n; i++) {
                if (t[i] <= 60) {
                    f++; frss += rss[i]; fthr = least(fthr, thr[i]); ffd = least(ffd, fd[i])
                    fi = i
                }
                if (t[i] >= end - 60) {
                    if (!li) li = i
                    l++; lrss += rss[i]; lthr = least(lthr, thr[i]); lfd = least(lfd, fd[i])
                }
                top_fd = fd[i] > top_fd ? fd[i] : top_fd
            }
            rssg = lrss / l - frss / f
            fpct = t[fi] > t[1] ? 100 * (cpu[fi] - cpu[1]) / (t[fi] - t[1]) : 0
            lpct = end > t[li] ? 100 * (cpu[n] - cpu[li]) / (end - t[li]) : 0
            cut = 0; run = 0; worst = 0; stall = 0
            for (i = 1; i < s; i++) {
                played = st[i + 1] - st[i]
                short = played < len[i] - 0.05
                if (short && i > 1 && st[i + 1] - st[i - 1] >= len[i - 1] + len[i] - 0.05)
                    short = 0
                if (short) { cut++; run++; worst = run > worst ? run : worst } else run = 0
                if (played > len[i] + 5) stall++
            }
            if (s && epoch + end - st[s] > len[s] + 5) stall++
            printf "%s: %d s after %d s of warm-up, %d songs (%.1f a minute), %d cut short, at most %d in a row, %d stalls\n", name, end, warm, s, s * 60 / (end + warm), cut, worst, stall
            if (w) printf "  warm-up: resident memory %.1f MB -> %.1f MB\n", wfirst / 1024, wlast / 1024
            printf "  resident memory %.1f MB -> %.1f MB (growth %+d kB, target under 1024 kB)\n", frss / f / 1024, lrss / l / 1024, rssg
            printf "  descriptors %d -> %d (at most %d), threads %d -> %d\n", ffd, lfd, top_fd, fthr, lthr
            printf "  processor %.2f %% -> %.2f %% of a core (%.1f s in all, start-up included)\n", fpct, lpct, cpu[n]
            bad = rssg >= 1024 || lfd > ffd || lthr > fthr || worst >= 2 || stall || clocked < total / 2
            if (bad) print "  TARGET MISSED"
            exit bad
        }' "$work/$1.samples" "$work/$1.songs"
}

run_phase list list "$list_minutes"
run_phase tree tree "$tree_minutes"
if ((failed)); then
    echo "soak: a target was missed"
    exit 1
fi
echo "soak: every target met"

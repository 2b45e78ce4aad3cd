#!/usr/bin/env bash
# Measures the program against the smallest JUCE window (bench/BaselineApp.cpp), side by side in one
# run: time from start to the window mapped and first painted, peak resident memory, and the size of
# the stripped binary. Both are started RUNS times, alternately, under a private Xvfb and openbox.
#
# Usage: bash bench/startup.sh [--runs N] [--build-dir DIR]
#   --runs N         starts of each program that are counted (default 20), after one uncounted start
#                    of each that fills the file cache
#   --build-dir DIR  a Release build folder to configure (with the benchmarks on) and build
#                    (default build/release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"

runs=20
build="$root/build/release"

while [ "$#" -gt 0 ]; do
    case "$1" in
        --runs)
            [ "$#" -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || { echo "--runs needs a positive number" >&2; exit 2; }
            runs="$2"
            shift 2
            ;;
        --build-dir)
            [ "$#" -ge 2 ] || { echo "--build-dir needs a folder" >&2; exit 2; }
            build="$2"
            shift 2
            ;;
        *)
            echo "usage: bash bench/startup.sh [--runs N] [--build-dir DIR]" >&2
            exit 2
            ;;
    esac
done

plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}" binutils libx11-dev libxdamage-dev \
    xvfb xauth x11-utils openbox

readonly program_title="Plumeda Varez for KAVO4"
readonly baseline_title="Plumeda Baseline"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLUMEDA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel 2 --target PlumedaVarez PlumedaBaseline
program="$build/PlumedaVarez_artefacts/Release/$program_title"
baseline="$build/bench/PlumedaBaseline_artefacts/Release/$baseline_title"
[ -x "$program" ] || { echo "no program at '$program'" >&2; exit 1; }
[ -x "$baseline" ] || { echo "no baseline program at '$baseline'" >&2; exit 1; }

probe="$build/bench/plumeda_startup_probe"
g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
    "$root/bench/StartupProbe.cpp" -o "$probe" -lXdamage -lX11

tmp="$(mktemp -d)"
wm_pid=""

cleanup()
{
    local status=$?
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    plumeda_stop_xvfb
    rm -rf "$tmp"
    exit "$status"
}
trap cleanup EXIT

plumeda_start_xvfb -noreset
plumeda_poll 10 xdpyinfo >/dev/null 2>&1 || { echo "the X server on $DISPLAY does not answer" >&2; exit 1; }
# The Debian default configuration of openbox, and nothing of the user's.
XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" \
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
plumeda_poll 20 plumeda_has_window_manager || { echo "openbox did not start" >&2; cat "$tmp/openbox.log" >&2; exit 1; }

# measure NAME TITLE BINARY: one start, appended to $tmp/NAME as "map_ms paint_ms peak_kB closes".
measure()
{
    local line
    if ! line="$("$probe" "$2" "$3" 2>"$tmp/$1.err")"; then
        echo "start of $1 failed:" >&2
        cat "$tmp/$1.err" >&2
        exit 1
    fi
    echo "$line" >>"$tmp/$1"
}

load_before="$(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Starting each program $runs times (after one uncounted start) on $DISPLAY ..."
measure program "$program_title" "$program"
measure baseline "$baseline_title" "$baseline"
: >"$tmp/program"
: >"$tmp/baseline"

# Which one goes first alternates too, so that neither always follows the other.
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
        measure program "$program_title" "$program"
        measure baseline "$baseline_title" "$baseline"
    else
        measure baseline "$baseline_title" "$baseline"
        measure program "$program_title" "$program"
    fi
done

strip -o "$tmp/program.stripped" "$program"
strip -o "$tmp/baseline.stripped" "$baseline"
stat -c %s "$tmp/program.stripped" >"$tmp/program.size"
stat -c %s "$tmp/baseline.stripped" >"$tmp/baseline.size"

# stats FILE COLUMN DIVISOR: "median min max" of a column, divided by DIVISOR.
stats()
{
    cut -d ' ' -f "$2" "$1" | sort -g | awk -v d="$3" '
        { v[NR] = $1 / d }
        END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%s %s %s\n", m, v[1], v[NR]
        }'
}

# row LABEL UNIT TARGET COLUMN DIVISOR FILE_SUFFIX
row()
{
    local program_stats baseline_stats
    program_stats="$(stats "$tmp/program$6" "$4" "$5")"
    baseline_stats="$(stats "$tmp/baseline$6" "$4" "$5")"
    awk -v label="$1" -v unit="$2" -v target="$3" -v p="$program_stats" -v b="$baseline_stats" '
        function cell(s, parts) {
            split(s, parts, " ")
            return parts[2] == parts[3] ? sprintf("%.1f", parts[1]) \
                                        : sprintf("%.1f (%.1f-%.1f)", parts[1], parts[2], parts[3])
        }
        BEGIN {
            split(p, pm, " "); split(b, bm, " ")
            ratio = pm[1] / bm[1]
            verdict = target == "" ? "" : (ratio <= target ? sprintf("<= %.2f: met", target) : sprintf("<= %.2f: MISSED", target))
            printf "| %-28s | %-22s | %-22s | %5.3f | %-15s |\n", label " (" unit ")", cell(p), cell(b), ratio, verdict
        }'
}

echo
echo "$runs starts each; median (min-max); ratio = program / baseline, of the medians"
echo
printf '| %-28s | %-22s | %-22s | %-5s | %-15s |\n' "" "program" "baseline" "ratio" "target"
echo "|------------------------------|------------------------|------------------------|-------|-----------------|"
row "start to window mapped" ms 1.10 1 1 ""
row "start to first paint" ms "" 2 1 ""
row "peak resident memory" MiB 1.10 3 1024 ""
row "stripped binary" KiB 1.15 1 1024 .size
echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before the run: $load_before"
awk '$4 > 1 { n++ } END { printf "Starts whose window needed more than one close request: %d of %d\n", n, NR }' "$tmp/program" "$tmp/baseline"

#!/usr/bin/env bash
# Measures how often programs wake up while idle, and how much processor time they use, side by side
# in one run: the program and the smallest JUCE window (bench/BaselineApp.cpp), each built with our
# patches to JUCE (the default) and with plain JUCE (-DPLUMEDA_PATCH_JUCE=OFF). Each program is
# started once under a private Xvfb and openbox, left untouched in three states (shown and focused;
# shown while another window has the focus; minimised), and counted over SECONDS in each: the
# context switches of all its threads (voluntary and not: each is a sleep or a preemption, so about
# a wake-up) and its user and system time. The program's wake-ups are also broken down by thread.
#
# On a machine without an ALSA sequencer (no /dev/snd, as on CI's) the program cannot follow the
# sequencer's announcements and lists the MIDI devices every 2 s instead (a line of its own on
# stderr says so, after ALSA's about /dev/snd/seq): those listings are part of what is counted here.
#
# Usage: bash bench/idle.sh [--seconds N] [--build-dir DIR] [--unpatched-build-dir DIR]
#   --seconds N                  length of each count (default 30)
#   --build-dir DIR              a Release build folder to configure (benchmarks on, JUCE patched)
#                                and build (default build/release)
#   --unpatched-build-dir DIR    the same with plain JUCE (default build/release-unpatched)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"

seconds=30
build="$root/build/release"
unpatchedBuild="$root/build/release-unpatched"

usage="usage: bash bench/idle.sh [--seconds N] [--build-dir DIR] [--unpatched-build-dir DIR]"

while [ "$#" -gt 0 ]; do
    case "$1" in
        --seconds)
            [ "$#" -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || { echo "--seconds needs a positive number" >&2; exit 2; }
            seconds="$2"
            shift 2
            ;;
        --build-dir | --unpatched-build-dir)
            [ "$#" -ge 2 ] || { echo "$1 needs a folder" >&2; exit 2; }
            if [ "$1" = --build-dir ]; then build="$2"; else unpatchedBuild="$2"; fi
            shift 2
            ;;
        *)
            echo "$usage" >&2
            exit 2
            ;;
    esac
done

plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}" xvfb xauth x11-utils xdotool openbox imagemagick

readonly program_title="Plumeda Varez for KAVO4"
readonly baseline_title="Plumeda Baseline"
# Start-up work (the first listing of the devices, the window's first paints, the window manager's
# messages) is over well within this; what is left is what the idle program does.
readonly settle_seconds=5
readonly window_deadline=30
readonly state_deadline=10

# build_programs DIR PATCH: configures and builds the program and the bare window in DIR, with our
# patches to JUCE (PATCH=ON, the default, named here so that an older cache cannot turn it off) or
# without them. One build at a time: the machine has two cores.
build_programs()
{
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release -DPLUMEDA_BUILD_BENCH=ON -DPLUMEDA_PATCH_JUCE="$2" >/dev/null
    cmake --build "$1" --parallel 2 --target PlumedaVarez PlumedaBaseline
}

build_programs "$build" ON
build_programs "$unpatchedBuild" OFF

# The programs in the order of the table's columns: "key|title|binary|column heading".
programs=(
    "program|$program_title|$build/PlumedaVarez_artefacts/Release/$program_title|program"
    "program-unpatched|$program_title|$unpatchedBuild/PlumedaVarez_artefacts/Release/$program_title|program, unpatched JUCE"
    "baseline|$baseline_title|$build/bench/PlumedaBaseline_artefacts/Release/$baseline_title|bare window"
    "baseline-unpatched|$baseline_title|$unpatchedBuild/bench/PlumedaBaseline_artefacts/Release/$baseline_title|bare window, unpatched JUCE"
)
states=(focused unfocused minimised)
declare -A state_names=([focused]="shown, focused" [unfocused]="shown, not focused" [minimised]="minimised")

for entry in "${programs[@]}"; do
    IFS='|' read -r _ _ binary _ <<<"$entry"
    [ -x "$binary" ] || { echo "no program at '$binary'" >&2; exit 1; }
done

tmp="$(mktemp -d)"
plumeda_build_screen_reader "$tmp"
wm_pid=""
control_pid=""
app_pid=""

cleanup()
{
    local status=$?
    local pid
    for pid in "$app_pid" "$control_pid" "$wm_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    plumeda_stop_xvfb
    rm -rf "$tmp"
    exit "$status"
}
trap cleanup EXIT

fail()
{
    echo "bench/idle.sh: $*" >&2
    exit 1
}

is_running()
{
    local state
    state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)"
    [ -n "$state" ] && [ "$state" != Z ]
}

plumeda_start_xvfb -noreset
plumeda_poll 10 xdpyinfo >/dev/null 2>&1 || fail "the X server on $DISPLAY does not answer"
# The Debian default configuration of openbox, and nothing of the user's.
XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" \
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
plumeda_poll 20 plumeda_has_window_manager || { cat "$tmp/openbox.log" >&2; fail "openbox did not start"; }
read -r _ screen_height < <(xdotool getdisplaygeometry)

# The window that takes the focus away in the second state: at the top left, away from the
# programs' windows, which JUCE centres.
control_window=""
control_is_ready()
{
    control_window="$(xdotool search --all --onlyvisible --class xmessage 2>/dev/null | sed -n 1p)" || return 1
    [ -n "$control_window" ] && xprop -id "$control_window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = '
}
xmessage -geometry 300x120+0+0 "takes the focus" >"$tmp/xmessage.log" 2>&1 &
control_pid=$!
plumeda_poll 20 control_is_ready || fail "the xmessage window did not appear"

# ---- The window of the program under test

app_window=""

# find_window PID TITLE: the window titled TITLE of process PID that openbox has framed with a
# title bar (plumeda_framed_window), in app_window.
find_window()
{
    app_window="$(plumeda_framed_window "$1" "$2")"
}

# The program's start-up state: text in the preset box and in each of the four channel boxes (the
# channel boxes get theirs a notification after the preset box): more than 20 white-ish pixels in
# each, counted from one read.
program_is_painted()
{
    local box operations=() counts count
    for box in presetBox ch1Box ch2Box ch3Box ch4Box; do
        # shellcheck disable=SC2086 # the box is four numbers
        operations+=(bright "$(plumeda_rect ${PLUMEDA_WIDGETS[$box]})" 70)
    done
    counts="$(plumeda_read "$1" "${operations[@]}")" || return 1
    for count in $counts; do
        [ "$count" -gt 20 ] || return 1
    done
}

# The bare window shows its background colour and nothing else.
baseline_is_painted()
{
    [ "$(convert "$1" -format %c histogram:info:- | grep -c .)" -eq 1 ] \
        && convert "$1" -format %c histogram:info:- | grep -qi '#EEEEEE'
}

# is_shown KEY PID TITLE: the window is framed, viewable, active, painted all over, and a second
# screenshot shows the same.
is_shown()
{
    is_running "$2" || return 1
    find_window "$2" "$3" || return 1
    xwininfo -id "$app_window" 2>/dev/null | grep -q 'Map State: IsViewable' || return 1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$app_window" ] || return 1
    plumeda_snap "$app_window" "$tmp/shown.ppm" 2>/dev/null || return 1
    case "$1" in
        program*) program_is_painted "$tmp/shown.ppm" || return 1 ;;
        *) baseline_is_painted "$tmp/shown.ppm" || return 1 ;;
    esac
    plumeda_snap "$app_window" "$tmp/again.ppm" 2>/dev/null || return 1
    cmp -s "$tmp/shown.ppm" "$tmp/again.ppm"
}

# has_focus WINDOW: the window manager's active window and the X input focus are both WINDOW.
has_focus()
{
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]
}

is_iconic()
{
    xprop -id "$app_window" WM_STATE 2>/dev/null | grep -q 'window state: Iconic' \
        && xwininfo -id "$app_window" 2>/dev/null | grep -q 'Map State: IsUnMapped'
}

# in_state STATE: whether the program's window is in that state.
in_state()
{
    case "$1" in
        focused) has_focus "$app_window" ;;
        unfocused) has_focus "$control_window" && xwininfo -id "$app_window" 2>/dev/null | grep -q 'Map State: IsViewable' ;;
        minimised) is_iconic && has_focus "$control_window" ;;
    esac
}

# enter STATE: brings the program's window into that state and waits until it is there.
enter()
{
    case "$1" in
        unfocused) xdotool windowactivate "$control_window" ;;
        minimised) xdotool windowminimize "$app_window" ;;
    esac
    plumeda_poll "$state_deadline" in_state "$1" || fail "the window of $key did not reach the state '$1' within $state_deadline s"
}

# ---- Counting

# snapshot PID FILE: one line a thread, "tid switches name", then the time and the process's
# utime+stime in FILE.times. A thread that ends while it is read is left out.
snapshot()
{
    local dir tid key value switches name stat fields
    : >"$2"
    for dir in /proc/"$1"/task/*; do
        tid="${dir##*/}"
        switches=0
        while read -r key value _; do
            case "$key" in
                voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) switches=$((switches + value)) ;;
            esac
        done 2>/dev/null <"$dir/status" || continue
        name="$(cat "$dir/comm" 2>/dev/null)" || continue
        echo "$tid $switches $name" >>"$2"
    done
    stat="$(cat "/proc/$1/stat")" || fail "$key ended while it was counted"
    # After the name, which may hold spaces and parentheses: state is field 3, utime 14, stime 15.
    read -ra fields <<<"${stat##*) }"
    echo "$(date +%s%N) $((fields[11] + fields[12]))" >"$2.times"
}

# measure KEY STATE: counts the program over SECONDS in that state; writes $tmp/KEY.STATE (wake-ups
# a second and CPU %) and $tmp/KEY.STATE.threads ("tid wakeups/s name" of the threads present at
# both ends), and notes the threads that came or went.
measure()
{
    local out="$tmp/$1.$2" ticks
    ticks="$(getconf CLK_TCK)"
    snapshot "$app_pid" "$out.before"
    sleep "$seconds"
    is_running "$app_pid" || fail "$1 ended while it was counted (state '$2')"
    snapshot "$app_pid" "$out.after"
    in_state "$2" || fail "the window of $1 left the state '$2' while it was counted"

    awk -v ticks="$ticks" -v out="$out" '
        FNR == 1 { file++ }
        file <= 2 { n = $0; sub(/^[^ ]+ [^ ]+ /, "", n) }
        file == 1 { before[$1] = $2; name[$1] = n; next }
        file == 2 { after[$1] = $2; if (!($1 in name)) name[$1] = n; next }
        file == 3 { t0 = $1; cpu0 = $2; next }
        file == 4 { t1 = $1; cpu1 = $2 }
        END {
            s = (t1 - t0) / 1e9
            for (tid in after) {
                if (tid in before) {
                    d = after[tid] - before[tid]
                    total += d
                    printf "%s %.1f %s\n", tid, d / s, name[tid] > (out ".threads")
                } else {
                    came = came sprintf(" %s (%s)", name[tid], tid)
                }
            }
            for (tid in before)
                if (!(tid in after))
                    went = went sprintf(" %s (%s)", name[tid], tid)
            printf "%.1f %.2f %.1f\n", total / s, 100 * (cpu1 - cpu0) / ticks / s, s > out
            if (came != "") printf "%s, %s: threads started while counting:%s\n", key, state, came > (out ".changes")
            if (went != "") printf "%s, %s: threads ended while counting:%s\n", key, state, went > (out ".changes")
        }' key="$1" state="${state_names[$2]}" "$out.before" "$out.after" "$out.before.times" "$out.after.times"
    read -r rate cpu span <"$out"
    echo "   ${state_names[$2]}: $rate wake-ups/s, $cpu % CPU over $span s"
}

# ---- The run

load_before="$(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Counting each program over $seconds s in each state, after $settle_seconds s untouched, on $DISPLAY"

for entry in "${programs[@]}"; do
    IFS='|' read -r key title binary heading <<<"$entry"
    echo "-- $heading"
    # The pointer away from where the window comes: no hover state, no pointer events.
    xdotool mousemove 0 "$((screen_height - 1))"
    "$binary" >"$tmp/$key.log" 2>&1 &
    app_pid=$!
    if ! plumeda_poll "$window_deadline" is_shown "$key" "$app_pid" "$title"; then
        is_running "$app_pid" || { cat "$tmp/$key.log" >&2; fail "$key ($binary) ended before its window was shown"; }
        fail "the window of $key was not shown, active and painted within $window_deadline s"
    fi

    for state in "${states[@]}"; do
        enter "$state"
        sleep "$settle_seconds"
        is_running "$app_pid" || fail "$key ended while it was left to settle (state '$state')"
        in_state "$state" || fail "the window of $key left the state '$state' while it was left to settle"
        measure "$key" "$state"
    done

    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    sed 's/^/   stderr: /' "$tmp/$key.log"
done

echo
echo "Wake-ups a second, all threads (CPU time as % of one core), over $seconds s each"
echo
{
    printf '| state'
    for entry in "${programs[@]}"; do
        IFS='|' read -r _ _ _ heading <<<"$entry"
        printf ' | %s' "$heading"
    done
    printf ' |\n'
    for state in "${states[@]}"; do
        printf '| %s' "${state_names[$state]}"
        for entry in "${programs[@]}"; do
            IFS='|' read -r key _ <<<"$entry"
            read -r rate cpu _ <"$tmp/$key.$state"
            printf ' | %s (%s %%)' "$rate" "$cpu"
        done
        printf ' |\n'
    done
} | column -t -s '|' -o '|' | sed '1{p; s/[^|]/-/g}'

# The program's threads, one row each, one column a state (a thread absent from both ends of a
# count has "-").
for key in program program-unpatched; do
    for entry in "${programs[@]}"; do
        [ "${entry%%|*}" = "$key" ] && IFS='|' read -r _ _ _ heading <<<"$entry"
    done
    echo
    echo "Wake-ups a second by thread: $heading"
    echo
    awk -v cols="${#states[@]}" '
        FNR == 1 { col++ }
        {
            tid = $1
            if (!(tid in name)) { order[++n] = tid; name[tid] = $0; sub(/^[^ ]+ [^ ]+ /, "", name[tid]) }
            rate[tid, col] = $2
        }
        END {
            printf "| %-7s | %-16s | %-14s | %-18s | %-14s |\n", "thread", "name", "shown, focused", "shown, not focused", "minimised"
            printf "|---------|------------------|----------------|--------------------|----------------|\n"
            for (i = 1; i <= n; i++) {
                tid = order[i]
                printf "| %-7s | %-16s |", tid, name[tid]
                for (c = 1; c <= cols; c++)
                    printf " %-*s |", c == 2 ? 18 : 14, ((tid, c) in rate) ? rate[tid, c] : "-"
                printf "\n"
            }
        }' "$tmp/$key.focused.threads" "$tmp/$key.unfocused.threads" "$tmp/$key.minimised.threads"
done

echo
changes="$(cat "$tmp"/*.changes 2>/dev/null || true)"
if [ -n "$changes" ]; then
    echo "$changes"
else
    echo "No thread started or ended while any program was counted."
fi
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Load average before the counts: $load_before; after them: $(cut -d ' ' -f 1-3 /proc/loadavg)"

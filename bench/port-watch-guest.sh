#!/usr/bin/env bash
# Runs inside the guest of tests/guest/run.sh, which has a real ALSA sequencer (see bench/port-watch.sh):
# 1. with the program idle and no MIDI port, plugs a port "KAVO4 MIDI 1" in and out PLUGS times and
#    times the port box's repaint after each change (bench/PortWatchProbe.cpp);
# 2. counts the program's voluntary context switches (all threads) over IDLE_SECONDS idle seconds,
#    once as it runs, after a submission to the port (SUBMIT clicked, the alert closed with Return),
#    with another window focused, minimised, and once with the sequencer hidden from it, where
#    nothing watches the devices.
# Usage: port-watch-guest.sh APP PROBE PLUGS IDLE_SECONDS RESULTS_DIR
set -euo pipefail

if [ "$#" -ne 5 ]; then
    echo "usage: $0 APP PROBE PLUGS IDLE_SECONDS RESULTS_DIR" >&2
    exit 2
fi

app="$1"
probe="$2"
plugs="$3"
idleSeconds="$4"
results="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/xvfb.sh
source "$here/../tests/xvfb.sh"

readonly kTitle="Plumeda Varez for KAVO4"
appPid=
wmPid=

cleanup()
{
    local pid
    for pid in "$appPid" "$wmPid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    plumeda_stop_xvfb
}
trap cleanup EXIT

log()
{
    printf '[%8s] %s\n' "$(cut -d ' ' -f 1 /proc/uptime)" "$*"
}

# waitUntil SECONDS COMMAND...: polls COMMAND (plumeda_poll); ends the run when SECONDS pass first.
waitUntil()
{
    plumeda_poll "$@" || { log "FAIL: gave up waiting for: ${*:2}"; exit 1; }
}

windowShown()
{
    [ -n "$(xdotool search --onlyvisible --name "^$kTitle\$" 2>/dev/null | head -n 1)" ]
}

# startApp [COMMAND PREFIX...]: starts the program, waits for its window and for it to settle.
startApp()
{
    "$@" "$app" >>"$results/app.log" 2>&1 &
    appPid=$!
    waitUntil 120 windowShown
    sleep 5
}

stopApp()
{
    kill "$appPid"
    wait "$appPid" 2>/dev/null || true
    appPid=
}

alertShown()
{
    [ -n "$(xdotool search --onlyvisible --name '^Succeed$' 2>/dev/null | head -n 1)" ]
}

alertGone()
{
    ! alertShown
}

otherWindowShown()
{
    [ -n "$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n 1)" ]
}

# The sum over the program's threads.
contextSwitches()
{
    cat /proc/"$appPid"/task/*/status | awk '$1 == "voluntary_ctxt_switches:" { sum += $2 } END { print sum }'
}

# idleSwitches WHAT: voluntary context switches of the idle program over IDLE_SECONDS.
idleSwitches()
{
    local before after
    before="$(contextSwitches)"
    sleep "$idleSeconds"
    after="$(contextSwitches)"
    log "$1: $((after - before)) voluntary context switches in $idleSeconds idle seconds ($(((after - before) / idleSeconds)) a second)"
}

plumeda_start_xvfb
openbox --sm-disable >"$results/openbox.log" 2>&1 &
wmPid=$!
waitUntil 60 plumeda_has_window_manager
xdotool mousemove 1270 790

log "the port box's repaint after a port is plugged in and out, $plugs times"
startApp
window="$(xdotool search --onlyvisible --name "^$kTitle\$" | head -n 1)"
"$probe" "$window" "$plugs" | while IFS= read -r line; do log "$line"; done
idleSwitches "with the device watch"

log "a submission to the port, then idle again"
hold="$(mktemp -u)"
mkfifo "$hold"
"$probe" "$window" hold <"$hold" >"$results/hold.log" 2>&1 &
holdPid=$!
exec 3>"$hold"
waitUntil 30 grep -q "^shown after" "$results/hold.log"
log "the port is shown: $(cat "$results/hold.log")"
# shellcheck disable=SC2046 # SUBMIT's centre is two numbers
xdotool mousemove --window "$window" $(plumeda_widget_centre submitButton) click 1
waitUntil 60 alertShown
alert="$(xdotool search --onlyvisible --name '^Succeed$' | head -n 1)"
xdotool windowactivate --sync "$alert" key --clearmodifiers Return
waitUntil 30 alertGone
sleep 5
idleSwitches "after a submission"
exec 3>&-
wait "$holdPid"

xmessage -geometry +0+0 "another window" >>"$results/app.log" 2>&1 &
otherPid=$!
waitUntil 30 otherWindowShown
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^xmessage$' | head -n 1)"
sleep 5
idleSwitches "unfocused (another window has the focus)"
kill "$otherPid"
wait "$otherPid" 2>/dev/null || true

xdotool windowminimize --sync "$window"
waitUntil 30 sh -c "xprop -id '$window' WM_STATE | grep -q Iconic"
sleep 5
idleSwitches "minimised"
stopApp

# The same program with /dev/snd hidden: it cannot open the sequencer, so nothing watches.
startApp unshare -m sh -c 'mount -t tmpfs tmpfs /dev/snd && exec "$0"'
idleSwitches "without (no sequencer)"
stopApp
log "done"

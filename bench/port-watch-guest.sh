#!/usr/bin/env bash
# Runs inside the guest of tests/guest/run.sh, which has a real ALSA sequencer (see bench/port-watch.sh):
# 1. with the program idle and no MIDI port, plugs a port "KAVO4 MIDI 1" in and out PLUGS times and
#    times the port box's repaint after each change (bench/PortWatchProbe.cpp);
# 2. counts the program's voluntary context switches (all threads) over IDLE_SECONDS idle seconds,
#    once as it runs, after a submission to the port (SUBMIT clicked, the alert closed with Return),
#    with another window focused, minimised, and once with the sequencer hidden from it, where
#    nothing watches the devices;
# 3. the same plugs with a USB mixer of the kernel's own (tests/guest/usb-gadget.sh), its gadget
#    bound to and unbound from its device controller;
# 4. SUBMISSIONS submissions to that USB mixer and as many to a user-space stand-in, with the gaps
#    between their messages: on the USB link, the times the messages' first bytes crossed
#    (tests/guest/usb_midi_recorder.c); at the stand-in, the sequencer's stamps (seq_recorder.c).
# Usage: port-watch-guest.sh APP PROBE SEQ_RECORDER USB_RECORDER PLUGS IDLE_SECONDS SUBMISSIONS RESULTS_DIR
set -euo pipefail

if [ "$#" -ne 8 ]; then
    echo "usage: $0 APP PROBE SEQ_RECORDER USB_RECORDER PLUGS IDLE_SECONDS SUBMISSIONS RESULTS_DIR" >&2
    exit 2
fi

app="$1"
probe="$2"
seqRecorder="$3"
usbRecorder="$4"
plugs="$5"
idleSeconds="$6"
submissions="$7"
results="$8"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/xvfb.sh
source "$here/../tests/xvfb.sh"
# shellcheck source=tests/guest/usb-gadget.sh
source "$here/../tests/guest/usb-gadget.sh"

readonly kTitle="Plumeda Varez for KAVO4"
appPid=
wmPid=
recorderPid=

cleanup()
{
    local pid
    for pid in "$appPid" "$wmPid" "$recorderPid"; do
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

log "the port box's repaint after a USB mixer is plugged in and out, $plugs times"
loadUsbGadget || exit 1
makeUsbMixer usb1 UsbMixer1 KAVO4 2 || exit 1
startApp
window="$(xdotool search --onlyvisible --name "^$kTitle\$" | head -n 1)"
"$probe" "$window" "$plugs" usb "$(usbMixerControllerFile usb1)" dummy_udc.0 | while IFS= read -r line; do log "$line"; done

# submitOnce: SUBMIT clicked, the alert "Succeed" closed with Return.
submitOnce()
{
    local alert
    xdotool mousemove --window "$window" 251 332 click 1
    waitUntil 60 alertShown
    alert="$(xdotool search --onlyvisible --name '^Succeed$' | head -n 1)"
    xdotool windowactivate --sync "$alert" key --clearmodifiers Return
    waitUntil 30 alertGone
}

# submissionGaps WHAT LOG: the gaps between the messages of each submission in LOG (a recorder's,
# whose sysex lines carry the time to go by in their fifth field), in ms: median, least, most.
submissionGaps()
{
    awk -F '\t' '$2 == "sysex" {
            channel = substr($4, 19, 2)
            if (channel != "00")
                gaps[++count] = ($5 - last) * 1000
            last = $5
        }
        END {
            if (count == 0) exit 1
            for (i = 1; i <= count; ++i)
                for (j = i + 1; j <= count; ++j)
                    if (gaps[j] < gaps[i]) { t = gaps[i]; gaps[i] = gaps[j]; gaps[j] = t }
            median = count % 2 ? gaps[(count + 1) / 2] : (gaps[count / 2] + gaps[count / 2 + 1]) / 2
            printf "%d gaps: median %.2f ms, least %.2f ms, most %.2f ms\n", count, median, gaps[1], gaps[count]
        }' "$2" | while IFS= read -r line; do log "$1: $line"; done
}

# submissionsTo WHAT LOG RECORDER...: starts the recorder (the command RECORDER...) with its log LOG,
# makes SUBMISSIONS submissions and logs their gaps; the recorder keeps running (recorderPid).
submissionsTo()
{
    local what="$1" recorderLog="$2" i
    shift 2
    "$@" >"$recorderLog" 2>"${recorderLog%.log}.err" &
    recorderPid=$!
    waitUntil 20 grep -q $'\tready\t' "$recorderLog"
    sleep 5
    for ((i = 0; i < submissions; ++i)); do
        submitOnce
    done
    submissionGaps "$what" "$recorderLog"
}

log "$submissions submissions to the USB mixer, then as many to a user-space stand-in"
mkfifo /tmp/usb-control /tmp/seq-control
plugUsbMixer usb1 0 || exit 1
waitUntil 60 usbMixerIsUp KAVO4 UsbMixer1 "KAVO4 MIDI 1"
submissionsTo "on the USB link (first bytes)" "$results/usb.log" \
    "$usbRecorder" /tmp/usb-control UsbMixer1 "KAVO4 MIDI 1" "KAVO4 MIDI 2"
kill "$recorderPid"
wait "$recorderPid" || true
unplugUsbMixer usb1 || exit 1
waitUntil 30 usbMixerIsGone KAVO4 UsbMixer1
submissionsTo "at the user-space stand-in (sequencer stamps)" "$results/seq.log" \
    "$seqRecorder" --client KAVO4 /tmp/seq-control "KAVO4 MIDI 1"
stopApp
log "done"

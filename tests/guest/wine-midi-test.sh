#!/usr/bin/env bash
# Runs inside the guest (see run-wine.sh): the Windows program, the very .exe users get, under Wine,
# whose ALSA MIDI driver makes the sequencer's ports Windows MIDI outputs. Recorders stand in for the
# MIDI devices (as in midi-test.sh): the mixer, a client "KAVO4" with its two ports, and other
# devices. The program runs under its own Xvfb and openbox and is driven with real X input.
#
# Only what the program sends and shows is judged here. With Wine's ALSA driver active, processes in
# the guest often die with SIGSEGV at exit, in Wine's own MIDI notification thread (tiny WinMM
# programs too, not only this one), so the exit status after QUIT is only logged: the Windows tests on
# the host (windows/smoke-test.sh, windows/test-installer.sh) check that QUIT ends the program with 0.
#
# Usage: wine-midi-test.sh EXE RECORDER SCREEN_READER WINE_PREFIX RESULTS_DIR
set -euo pipefail

if [ "$#" -ne 5 ]; then
    echo "usage: $0 EXE RECORDER SCREEN_READER WINE_PREFIX RESULTS_DIR" >&2
    exit 2
fi

exe="$1"
recorder="$2"
export PLUMEDA_SCREEN_READER="$3"
prefix="$4"
results="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/xvfb.sh
source "$here/../xvfb.sh"
# shellcheck source=tests/guest/session.sh
source "$here/session.sh"

# Wine names an output "<client> - <port>" when that fits in 31 characters, else the port's name cut
# to 31; "Midi Through Port-0" comes last. So the program is offered "KAVO4 - KAVO4 MIDI 1" (and
# chooses it), "Plumeda Test Devices - USB Keys" and "Midi Through Port-0"; "KAVO4 - KAVO4 MIDI 2"
# is the mixer's second port and "Microsoft GS Wavetable SW Synth" Windows' own synthesizer, both
# left out.
otherPorts=("Microsoft GS Wavetable SW Synth" "USB Keys")
mixerClient="KAVO4"
mixerPorts=("KAVO4 MIDI 2" "KAVO4 MIDI 1")
mixerPort="KAVO4 MIDI 1"
expectedChoice="KAVO4 - KAVO4 MIDI 1"

windowTitle="Plumeda Varez for KAVO4"
# Where the port box and the preset box show their texts, in the window's client area.
# shellcheck disable=SC2086 # the rectangles are four numbers
portBoxText="$(plumeda_box_text_rect ${PLUMEDA_WIDGETS[midiPortBox]})"
# shellcheck disable=SC2086
presetBoxText="$(plumeda_box_text_rect ${PLUMEDA_WIDGETS[presetBox]})"
cdPreset="PLUMEDA SCRATCH CD MODE"

othersLog="$results/recorder.log"
mixerLog="$results/mixer.log"
othersPid=
mixerPid=
wmPid=
shown=

cleanup()
{
    local pid
    for pid in "$appPid" "$wmPid" "$othersPid" "$mixerPid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    wineserver -k 2>/dev/null || true
    plumeda_stop_xvfb
}
trap cleanup EXIT

# boxShows CROP TEXT: whether the box whose text lies at CROP of the window reads TEXT, by OCR; what
# it reads is left in `shown`.
boxShows()
{
    # Looked up again each time: under Wine the window first found can still be replaced by the
    # program's own, and on a busy machine that takes a while.
    window="$(visibleWindow "$windowTitle")"
    [ -n "$window" ] || return 1
    readWindow "$window" save "$1" "$results/box.ppm" || return 1
    shown="$(boxTexts "$results/box.ppm")" || return 1
    [ "$shown" = "$2" ]
}

# The prefix was made on the host (making one here takes minutes); what Wine writes to it stays in the
# guest's memory layer.
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The guest sees the host's /tmp: a wineserver folder left there by the host would be taken for a
# server of this machine's.
rm -rf "/tmp/.wine-$(id -u)"

mkfifo /tmp/recorder-control /tmp/mixer-control
"$recorder" /tmp/recorder-control "${otherPorts[@]}" >"$othersLog" 2>"$results/recorder.err" &
othersPid=$!
"$recorder" --client "$mixerClient" /tmp/mixer-control "${mixerPorts[@]}" >"$mixerLog" 2>"$results/mixer.err" &
mixerPid=$!
waitFor "recorders ready" 20 logHas "$othersLog" $'\tready\t'
waitFor "recorders ready" 20 logHas "$mixerLog" $'\tready\t'
markChecked "$othersLog"
markChecked "$mixerLog"
liveRecorders[$othersLog]=/tmp/recorder-control
liveRecorders[$mixerLog]=/tmp/mixer-control
log "recorders ready; the guest kernel $(uname -r) has these sequencer clients:"
sed 's/^/    /' /proc/asound/seq/clients
expectExactStamps

plumeda_start_xvfb
openbox --sm-disable >"$results/openbox.log" 2>&1 &
wmPid=$!
waitFor "window manager" 60 plumeda_has_window_manager
log "Xvfb on $DISPLAY with openbox; $(wine --version)"

wine "$exe" >"$results/app.log" 2>&1 &
appPid=$!
watchApp=yes
# Wine's first start in the guest takes a minute or more.
waitFor "window \"$windowTitle\"" 300 hasVisibleWindow "$windowTitle"
waitFor "input focus on the program's window" 60 programWindowHasFocus
log "window $window is up"

log "case 1: the port box chooses \"$expectedChoice\"; SUBMIT with the start-up preset, PLUMEDA SCRATCH VINYL MODE"
waitForQuietly 120 boxShows "$portBoxText" "$expectedChoice" || fail "the port box shows \"$shown\", not \"$expectedChoice\""
log "the port box shows \"$shown\""
submit Succeed
checkDelivery "$mixerLog" "$mixerPort" 00 00 00 00

# The CD preset is picked with the keys (windows/smoke-test.sh picks one with the mouse): after the
# alert the focus is back on SUBMIT, Tab goes on to PRESET and Down applies the next preset, which the
# preset box shows before SUBMIT is pressed.
log "case 2: the preset $cdPreset by keys (Tab, Down), SUBMIT: the port is opened afresh"
waitFor "input focus on the program's window" 30 programWindowHasFocus
xdo key --clearmodifiers Tab
xdo key --clearmodifiers Down
waitForQuietly 30 boxShows "$presetBoxText" "$cdPreset" || fail "after Tab and Down the preset box shows \"$shown\", not \"$cdPreset\""
log "the preset box shows \"$shown\""
submit Succeed
checkDelivery "$mixerLog" "$mixerPort" 01 01 01 01

log "QUIT"
watchApp=no
clickInWindow "${quitButton[@]}"
if waitForQuietly 60 appExited; then
    status=0
    wait "$appPid" || status=$?
    appPid=
    log "the program ended with exit status $status (not judged here; see the top of this script)"
else
    log "the program is still running 60 s after the click on QUIT (not judged here); ending it"
    wineserver -k 2>/dev/null || true
    wait "$appPid" 2>/dev/null || true
    appPid=
fi
# Ended, the program can send nothing more: what it sent is in the logs once they are settled.
expectNothingRecordedSince "after QUIT"

log "PASS"

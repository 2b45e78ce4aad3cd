#!/usr/bin/env bash
# Runs inside the guest (see run.sh): one whole submission by keys with the Orca screen reader
# running, the mixer (a recorder) plugged in from the start. Each key is pressed once Orca has said
# all that the key before it brought; the mixer must get the four channel messages, and Orca must
# read the alert. A stock GTK window read by Orca first proves the screen reader's session.
# Usage: orca-test.sh APP RECORDER SCREEN_READER RESULTS_DIR
set -euo pipefail

if [ "$#" -ne 4 ]; then
    echo "usage: $0 APP RECORDER SCREEN_READER RESULTS_DIR" >&2
    exit 2
fi

app="$1"
recorder="$2"
export PLUMEDA_SCREEN_READER="$3"
results="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/orca/session.sh
source "$here/../orca/session.sh"
orca_isolate "${BASH_SOURCE[0]}" "$@"
# shellcheck source=tests/xvfb.sh
source "$here/../xvfb.sh"
# shellcheck source=tests/guest/session.sh
source "$here/session.sh"

windowTitle="Plumeda Varez for KAVO4"
mixerPort="KAVO4 MIDI 1"
mixerLog="$results/mixer.log"
control=/tmp/mixer-control
# The session's sockets cannot live on the results share; its logs are copied there at the end.
orcaDir=/tmp/orca

orca_log()
{
    log "$@"
}

orca_fail()
{
    fail "$@"
}

orca_poll()
{
    waitForQuietly "$@"
}

cleanup()
{
    local status=$?
    [ "$status" -eq 0 ] || orca_describe_failure
    [ ! -f "$ORCA_LOG" ] || tr -d '\r' <"$ORCA_LOG" >"$results/orca.log"
    [ ! -f "$orcaDir/spoken.txt" ] || cp "$orcaDir/spoken.txt" "$results/spoken.txt"
    plumeda_stop_xvfb
    # Every other process of the test ends with it, in its PID namespace.
}
trap cleanup EXIT

key()
{
    log "key $1"
    xdo key --clearmodifiers "$1"
}

mkfifo "$control"
"$recorder" --client KAVO4 "$control" "KAVO4 MIDI 2" "$mixerPort" >"$mixerLog" 2>"$results/mixer.err" &
waitFor "mixer ready" 20 logHas "$mixerLog" $'\tready\t'
markChecked "$mixerLog"
liveRecorders[$mixerLog]="$control"
expectExactStamps

plumeda_start_xvfb -noreset
openbox --sm-disable >"$results/openbox.log" 2>&1 &
waitFor "window manager" 60 plumeda_has_window_manager
log "Xvfb on $DISPLAY with openbox"

mkdir -p "$orcaDir"
orcaStart="$(nowMicros)"
orca_session_start "$orcaDir"
log "the session and Orca started in $((($(nowMicros) - orcaStart) / 1000)) ms"
orca_mark

log "a GTK window proves the session"
/usr/bin/python3 "$here/../orca/gtk_window.py" >"$results/gtk-window.log" 2>&1 &
gtkPid=$!
orca_hear 120 "at the GTK window's start" "Orca check frame.|Preset combo box.|Alpha." "Orca check frame|Preset Alpha combo box Alpha."
key Down
orca_hear 60 "after Down in the GTK window" "Bravo." "Preset Bravo combo box Bravo.|Bravo."
key Tab
orca_hear 60 "after Tab in the GTK window" "tab |Quit push button." "tab|Quit button."
key space
waitFor "the GTK window to close" 60 hasNoVisibleWindow "Orca check"
wait "$gtkPid"
orca_mark

log "the program"
"$app" >"$results/app.log" 2>&1 &
appPid=$!
watchApp=yes
orca_hear_program_start 120
key Tab
orca_hear 60 "after Tab to the port box" "tab |KAVO4 MIDI PORT combo box.|$mixerPort." "tab|KAVO4 MIDI PORT combo box $mixerPort."
key Tab
orca_hear 60 "after Tab to QUIT" "tab |QUIT push button." "tab|QUIT button."
key Tab
orca_hear 60 "after Tab to SUBMIT" "tab |SUBMIT push button." "tab|SUBMIT button."

log "SUBMIT by Return, with Orca running"
expectNothingRecordedSince "before SUBMIT"
key Return
# Orca 43 reads the alert's message again for each change of its description the bridge sends
# after the alert was shown (once or twice, as the timing falls), so repeats count once. Orca 48,
# which hears the key from the keyboard itself, echoes it once it has read the alert.
ORCA_FOLD_REPEATS=yes orca_hear 120 "after Return on SUBMIT" "return |alert Succeed.|Succeed. Submission completed.|OK push button." \
    "alert Succeed.|Succeed. Submission completed.|return|OK button."
# Orca speaks of the alert once it is shown: by then the port is closed.
alertSeenAt="$("$recorder" --now)"
checkDelivery "$mixerLog" "$mixerPort" 01 01 01 01
key Escape
waitFor "end of the alert after Escape" 60 hasNoVisibleWindow Succeed
log "PASS"

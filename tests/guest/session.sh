# Sourced by the tests that run inside the guest (midi-test.sh, wine-midi-test.sh), after
# tests/xvfb.sh: logging, waiting, the program's windows seen through X, and the recorders' logs. The
# sourcing script sets `results` (its results folder), `here` (this folder), `windowTitle`, `recorder`
# (for its clock), PLUMEDA_SCREEN_READER and, once they exist, `appPid` and `watchApp=yes`.

appPid=
watchApp=no
window=
alertSeenAt=
# Per device log: the lines already checked.
declare -A checkedLines=()
# Per log of a recorder that is running: its control FIFO, through which it is sent marks.
declare -A liveRecorders=()
# Per device log of usb_midi_recorder: "usb" (the bytes that crossed a USB link, see check-delivery.awk).
declare -A logLinks=()
marks=0
# The centres of the buttons, in the window.
read -ra submitButton <<<"$(plumeda_widget_centre submitButton)"
read -ra quitButton <<<"$(plumeda_widget_centre quitButton)"

log()
{
    printf '[%8s] %s\n' "$(cut -d ' ' -f 1 /proc/uptime)" "$*"
}

fail()
{
    log "FAIL: $*"
    if [ -n "${DISPLAY:-}" ]; then
        log "windows on the screen:"
        timeout 10 xwininfo -root -tree 2>&1 | grep -E '^ +0x' || true
        plumeda_read root save window "$results/screen.ppm" 2>/dev/null || true
        log "pointer: $(timeout 10 xdotool getmouselocation 2>&1 || true); focus: $(timeout 10 xdotool getwindowfocus 2>&1 || true)"
    fi
    if [ -s "$results/window-events.log" ]; then
        log "the last events of the program's window:"
        grep -E '^[A-Za-z]+ event|synthetic|above|x -?[0-9]+, y|atom' "$results/window-events.log" | tail -n 60 | sed 's/^/    /' || true
    fi
    if [ -n "$appPid" ] && kill -0 "$appPid" 2>/dev/null; then
        log "what the program's threads are doing:"
        timeout 120 gdb -p "$appPid" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' || true
    fi
    exit 1
}

nowMicros()
{
    local now="$EPOCHREALTIME"
    echo "${now/./}"
}

# waitFor DESCRIPTION SECONDS COMMAND...: polls COMMAND (plumeda_poll) until it succeeds; fails the
# test after SECONDS or when the program has ended.
waitFor()
{
    local description="$1" seconds="$2"
    shift 2
    plumeda_poll "$seconds" succeedsWhileAppRuns "$description" "$@" || fail "no $description within $seconds s"
}

# succeedsWhileAppRuns DESCRIPTION COMMAND...: whether COMMAND succeeds; fails the test when it does
# not and the program has ended meanwhile.
succeedsWhileAppRuns()
{
    local description="$1"
    shift
    "$@" && return 0
    if [ "$watchApp" = yes ] && ! appRunning; then
        fail "the program ended while waiting for $description"
    fi
    return 1
}

# waitForQuietly SECONDS COMMAND...: polls COMMAND until it succeeds; non-zero after SECONDS.
waitForQuietly()
{
    plumeda_poll "$@"
}

appRunning()
{
    kill -0 "$appPid" 2>/dev/null
}

appExited()
{
    ! appRunning
}

xdo()
{
    timeout 10 xdotool "$@"
}

# visibleWindow TITLE: prints the id of a viewable window with exactly that title.
visibleWindow()
{
    xdo search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

hasVisibleWindow()
{
    [ -n "$(visibleWindow "$1")" ]
}

hasNoVisibleWindow()
{
    ! hasVisibleWindow "$1"
}

hasAlert()
{
    hasVisibleWindow Succeed || hasVisibleWindow Error
}

hasInputFocus()
{
    [ "$(xdo getwindowfocus 2>/dev/null)" = "$1" ]
}

# readWindow WINDOW OPERATION...: the screen reader's answers, from one read of WINDOW's pixels.
readWindow()
{
    plumeda_read "$@"
}

# boxTexts IMAGE...: prints the text each box image (a PPM of the screen reader) shows, a line each
# (plumeda_texts; in the emulated machine each start of ImageMagick or tesseract takes seconds, so
# the texts are kept for the whole run).
boxTexts()
{
    plumeda_texts "$results/ocr-cache" "$@"
}

# programWindowHasFocus: whether the program's window (noted in `window`) has the input focus. It is
# looked up by its title each time: the program replaces its first window at start-up (for the
# system's title bar), and the window manager gives the focus to the one that stays.
programWindowHasFocus()
{
    window="$(visibleWindow "$windowTitle")"
    [ -n "$window" ] && hasInputFocus "$window"
}

# clickInWindow X Y: a click in the program's window once it has the input focus again (after a
# pop-up menu or an alert has gone, the window manager hands it back).
clickInWindow()
{
    waitFor "input focus on the program's window" 30 programWindowHasFocus
    xdo mousemove --window "$window" "$1" "$2" click 1
}

# logHas LOG PATTERN
# expectExactStamps: the recorders' queues, which stamp what the devices get, run on the
# high-resolution timer (the kernel falls back to its tick-based timer without a word).
expectExactStamps()
{
    local timers
    timers="$(grep '^Timer for queue' /proc/asound/seq/timer 2>/dev/null || true)"
    [ -n "$timers" ] || fail "no queue timer runs (/proc/asound/seq/timer), so nothing stamps what the devices get"
    if grep -qv ': HR timer$' <<<"$timers"; then
        fail "a recorder's queue does not run on the high-resolution timer: $(tr '\n' ';' <<<"$timers")"
    fi
}

logHas()
{
    grep -q "$2" "$1"
}

# markChecked LOG: what the device log holds now has been looked at.
markChecked()
{
    checkedLines[$1]="$(wc -l <"$1")"
}

# uncheckedLines LOG: the lines of the device log after those already checked, less the marks.
uncheckedLines()
{
    tail -n +$((${checkedLines[$1]:-0} + 1)) "$1" | awk -F '\t' '$2 != "mark"'
}

# sendMark LOG FIFO: asks the recorder that writes LOG for a mark and waits until it is logged; from
# then on the log holds every event that reached the recorder before (see seq_recorder.c). A
# recorder keeps its FIFO open, so the write does not wait for a reader; unless it has died.
sendMark()
{
    local recorderLog="$1" fifo="$2"
    marks=$((marks + 1))
    timeout 10 bash -c 'printf "mark %d\n" "$1" >"$2"' _ "$marks" "$fifo" \
        || fail "cannot send mark $marks to the recorder of $(basename "$recorderLog")"
    waitFor "mark $marks in $(basename "$recorderLog")" 30 logHas "$recorderLog" $'\tmark\t-\t'"$marks"'$'
}

# settleLogs: every running recorder's log holds all that its devices got until now.
settleLogs()
{
    local recorderLog
    for recorderLog in "${!liveRecorders[@]}"; do
        sendMark "$recorderLog" "${liveRecorders[$recorderLog]}"
    done
}

# expectNothingRecordedSince WHEN: no device got anything since its log was last checked, up to now:
# the logs are settled first, so that an event on its way to a recorder is not missed.
expectNothingRecordedSince()
{
    local deviceLog lines
    settleLogs
    for deviceLog in "${!checkedLines[@]}"; do
        lines="$(uncheckedLines "$deviceLog")"
        if [ -n "$lines" ]; then
            fail "$(basename "$deviceLog" .log) got something $1:$(printf '\n%s' "$lines")"
        fi
    done
}

# submit EXPECTED_TITLE [TEXT]: clicks SUBMIT, then expectAlert.
submit()
{
    expectNothingRecordedSince "while the program was idle"
    log "SUBMIT, expecting \"$1\""
    clickInWindow "${submitButton[@]}"
    expectAlert "$@"
}

# ocrText IMAGE: the text of a screen reader's PPM of dark text on a light ground (or light on dark,
# negated by ocrPreparation), its lines joined with spaces.
ocrText()
{
    convert "$1" "${ocrPreparation[@]}" "$results/ocr-text.pgm" || return 1
    OMP_THREAD_LIMIT=1 timeout 120 tesseract "$results/ocr-text.pgm" - --psm 6 2>/dev/null | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'
}

# alertTextHas WINDOW TEXT: whether the alert WINDOW, as drawn now, reads TEXT. OCR takes seconds in
# the emulated machine: the same pixels are not read twice.
alertImageRead=
alertTextRead=
alertTextHas()
{
    readWindow "$1" save window "$results/alert-now.ppm" || return 1
    if [ -z "$alertImageRead" ] || ! cmp -s "$results/alert-now.ppm" "$alertImageRead"; then
        alertImageRead="$results/alert-read.ppm"
        cp "$results/alert-now.ppm" "$alertImageRead"
        alertTextRead="$(ocrText "$alertImageRead")" || return 1
    fi
    [[ "$alertTextRead" == *"$2"* ]]
}

# expectAlert EXPECTED_TITLE [TEXT]: waits for the alert, notes on the recorder's clock when it was
# seen (in alertSeenAt), waits until it reads TEXT if given, dismisses it with the Return key and
# waits for it to go.
expectAlert()
{
    local title="$1" text="${2:-}" other alert
    [ "$title" = Succeed ] && other=Error || other=Succeed

    waitFor "alert window" 60 hasAlert
    alertSeenAt="$("$recorder" --now)"
    # No window of that title is no failure of the search: the check below tells it.
    alert="$(visibleWindow "$title")" || true
    if [ -z "$alert" ]; then
        fail "the alert is titled \"$other\", expected \"$title\""
    fi
    log "alert \"$title\" seen at $alertSeenAt"
    if [ -n "$text" ]; then
        alertImageRead=
        if ! waitForQuietly 120 alertTextHas "$alert" "$text"; then
            fail "the alert \"$title\" does not say \"$text\"; it reads \"$alertTextRead\""
        fi
        log "the alert says \"$text\""
    fi

    waitFor "input focus on the alert" 30 hasInputFocus "$alert"
    xdo key --clearmodifiers Return
    waitFor "end of the alert after the Return key" 30 hasNoVisibleWindow "$title"
    waitFor "input focus back on the program's window" 30 programWindowHasFocus
}

# checkDelivery LOG PORT MODE0 MODE1 MODE2 MODE3: what the device of LOG got since the last check
# must be one submission to PORT: subscribed, the four channel messages in channel order at least
# 95 ms apart, unsubscribed before the alert was seen, and nothing else; the other devices got nothing.
# The program has sent all of it and closed the port before it shows the alert, so the logs are
# settled first: then they hold the whole submission, not the part the recorders had written so far.
checkDelivery()
{
    local deviceLog="$1" port="$2"
    shift 2
    local modes="$*" report
    settleLogs
    if ! report="$(uncheckedLines "$deviceLog" \
        | awk -F '\t' -v port="$port" -v modes="$modes" -v alertSeenAt="$alertSeenAt" -v link="${logLinks[$deviceLog]:-sequencer}" \
            -f "$here/check-delivery.awk")"; then
        fail "wrong delivery to \"$port\" (modes $modes):$(printf '\n%s' "$report")"
    fi
    log "$report"
    markChecked "$deviceLog"
    expectNothingRecordedSince "besides the submission to \"$port\""
}

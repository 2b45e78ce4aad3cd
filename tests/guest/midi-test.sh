#!/usr/bin/env bash
# Runs inside the guest (see run.sh), where the kernel has a real ALSA sequencer: the recorder stands
# in for the MIDI devices, the program runs under its own Xvfb and is driven with real X input, as a
# user would drive it. Then the same program against a kernel USB MIDI device (usb-gadget.sh), with
# the bytes that crossed the USB link recorded by USB_RECORDER.
# Usage: midi-test.sh APP RECORDER SCREEN_READER USB_RECORDER RESULTS_DIR
set -euo pipefail

if [ "$#" -ne 5 ]; then
    echo "usage: $0 APP RECORDER SCREEN_READER USB_RECORDER RESULTS_DIR" >&2
    exit 2
fi

app="$1"
recorder="$2"
export PLUMEDA_SCREEN_READER="$3"
usbRecorder="$4"
results="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/xvfb.sh
source "$here/../xvfb.sh"
# shellcheck source=tests/guest/session.sh
source "$here/session.sh"
# shellcheck source=tests/guest/usb-gadget.sh
source "$here/usb-gadget.sh"

# The devices there at start-up: with no mixer's first port among them (a KAVO8's second port is not
# offered), the first port offered stands in.
ports=("Microsoft GS Wavetable SW Synth" "KAVO8 MIDI 2" "USB Keys")
standInPort="USB Keys"
# The mixer, plugged in while the program runs: a client of its own that brings both its ports at
# once, as a USB device does. Unplugged, it takes them away; plugged in again, it has a new client id.
mixerClient="KAVO4"
mixerPorts=("KAVO4 MIDI 2" "KAVO4 MIDI 1")
mixerPort="KAVO4 MIDI 1"

windowTitle="Plumeda Varez for KAVO4"

recorderLog="$results/recorder.log"
# The mixer's log of the plug-in in question: mixer-1.log, mixer-2.log, ...
mixerLog=
mixerPlugs=0
mixerClientId=
announcementsLog="$results/announcements.log"
control=/tmp/recorder-control
mixerControl=/tmp/mixer-control
announcementsControl=/tmp/announcements-control
recorderPid=
mixerPid=
twinPid=
announcementsPid=
xevPid=
wmPid=
# The USB devices' recorders and the program that holds a USB port (usb-midi-cases.sh).
usbRecorderPids=()
usbHolderPid=

cleanup()
{
    if [ -n "$appPid" ]; then
        kill "$appPid" 2>/dev/null || true
        wait "$appPid" 2>/dev/null || true
    fi
    if [ -n "$xevPid" ]; then
        kill "$xevPid" 2>/dev/null || true
        wait "$xevPid" 2>/dev/null || true
    fi
    if [ -n "$wmPid" ]; then
        kill "$wmPid" 2>/dev/null || true
        wait "$wmPid" 2>/dev/null || true
    fi
    local pid
    for pid in "$recorderPid" "$mixerPid" "$twinPid" "$announcementsPid" "$usbHolderPid" "${usbRecorderPids[@]}"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    plumeda_stop_xvfb
}
trap cleanup EXIT

# menuStaysShown MENU: whether that pop-up menu is still shown, as the same window, for one second.
menuStaysShown()
{
    local until=$(($(nowMicros) + 1000000))
    while [ "$(nowMicros)" -lt "$until" ]; do
        [ "$(visibleWindow menu)" = "$1" ] || return 1
        sleep 0.1
    done
}

# pickFromBox X Y ITEM COUNT: opens the box at (X, Y) with one click and clicks item ITEM (from 0)
# of its COUNT items in the pop-up menu, once; each step waits for what it brings and fails when it
# does not come. What the pick changes on the panel is for the caller to wait for, whole.
pickFromBox()
{
    local x="$1" y="$2" item="$3" count="$4"
    local menu seenAt geometry itemX itemY guardEnd now

    hasNoVisibleWindow menu || fail "a pop-up menu is shown before the click on the box at ($x, $y)"
    log "click on the box at ($x, $y)"
    clickInWindow "$x" "$y"
    waitFor "pop-up menu after the click on the box at ($x, $y)" 30 hasVisibleWindow menu
    menu="$(visibleWindow menu)"
    seenAt="$(nowMicros)"
    # A menu gone by itself would leave the click meant for its item to the panel below it.
    menuStaysShown "$menu" || fail "the pop-up menu of the box at ($x, $y) closed by itself within a second"

    local WIDTH=0 HEIGHT=0
    geometry="$(xdo getwindowgeometry --shell "$menu")" || fail "the pop-up menu of the box at ($x, $y) went away before it was used"
    eval "$(grep -E '^(WIDTH|HEIGHT)=[0-9]+$' <<<"$geometry")"
    itemX=$((WIDTH / 2))
    itemY=$((HEIGHT * (2 * item + 1) / (2 * count)))

    # Onto the item in small steps, as a hand moves the pointer.
    xdo mousemove --window "$menu" $((itemX - 6)) "$itemY" \
        mousemove --window "$menu" $((itemX - 3)) "$itemY" \
        mousemove --window "$menu" "$itemX" "$itemY" \
        || fail "the pop-up menu of the box at ($x, $y) went away before it was pointed at"

    # The menu ignores clicks during its first 250 ms: wait that out, counted from when it was seen.
    guardEnd=$((seenAt + 400000))
    now="$(nowMicros)"
    if [ "$now" -lt "$guardEnd" ]; then
        sleep "$(printf '0.%06d' $((guardEnd - now)))"
    fi

    log "click on item $item of the pop-up menu of the box at ($x, $y)"
    xdo click 1
    waitFor "end of the pop-up menu after the click on its item $item" 30 hasNoVisibleWindow menu
    waitFor "input focus back on the program's window" 30 programWindowHasFocus
}

# The port box, as the user sees it: the number of white-ish pixels of its text (inside the box, away
# from its outline and arrow), and SUBMIT's fill, which 0xbbbbff drawn disabled turns into a
# blue-grey (0x797997): the most common colour of a strip of it above its text.
read -r x y w h <<<"${PLUMEDA_WIDGETS[midiPortBox]}"
portBoxTextArea="$(plumeda_rect $((x + 4)) $((y + 4)) $((w - 42)) $((h - 8)))"
read -r x y w _ <<<"${PLUMEDA_WIDGETS[submitButton]}"
submitFillStrip="$(plumeda_rect $((x + 6)) $((y + 2)) $((w - 12)) 6)"
unset x y w h

# portBoxTextPixels: the number of pixels of the port box's text area whose grey is above 70% of white.
portBoxTextPixels()
{
    readWindow "$window" bright "$portBoxTextArea" 70
}

# savePortBoxText FILE: the port box's text area as it looks now.
savePortBoxText()
{
    readWindow "$window" save "$portBoxTextArea" "$1"
}

# portBoxTextLooksLike IMAGE: whether the port box's text area looks as in IMAGE (plumeda_same_pixels).
portBoxTextLooksLike()
{
    savePortBoxText "$results/port-box-now.ppm" && plumeda_same_pixels "$1" "$results/port-box-now.ppm"
}

portBoxIsEmpty()
{
    [ "$(portBoxTextPixels)" = 0 ]
}

# submitFillRed: the red of SUBMIT's fill.
submitFillRed()
{
    local fill
    fill="$(readWindow "$window" common "$submitFillStrip")" || return 1
    echo $((0x${fill:0:2}))
}

submitLooksDisabled()
{
    local red
    red="$(submitFillRed)" && [ "$red" -lt 144 ]
}

submitLooksEnabled()
{
    local red
    red="$(submitFillRed)" && [ "$red" -ge 144 ]
}

# settleAnnouncements: the announcements' log holds every announcement made until now, up to the
# mark noted in announcementsMark.
announcementsMark=
settleAnnouncements()
{
    sendMark "$announcementsLog" "$announcementsControl"
    announcementsMark="$marks"
}

# programListings SINCE [OWN_CLIENT]: how many times the program has listed the MIDI devices since
# SINCE (on the recorder's clock) until the announcements were last settled: JUCE opens a sequencer
# client for each listing. Nothing else here opens clients but the test itself, whose one new
# client since then (if any) is left out; client ids are reused, so it is left out by its start,
# not by its id.
programListings()
{
    awk -F '\t' -v since="$1" -v own="${2:-}" -v mark="$announcementsMark" \
        '$2 == "mark" && $4 == mark { exit }
         $2 == "client-start" && $1 + 0 >= since + 0 {
             if ($4 == own && !skipped) { skipped = 1; next }
             ++count
         }
         END { print count + 0 }' "$announcementsLog"
}

# startMixer: plugs the mixer in (a recorder with a client of its own) and notes its client.
startMixer()
{
    mixerPlugs=$((mixerPlugs + 1))
    mixerLog="$results/mixer-$mixerPlugs.log"
    "$recorder" --client "$mixerClient" "$mixerControl" "${mixerPorts[@]}" >"$mixerLog" 2>>"$results/mixer.err" &
    mixerPid=$!
    waitFor "mixer ready" 20 logHas "$mixerLog" $'\tready\t'
    mixerClientId="$(sed -n 's/.*\tready\t-\tclient \([0-9]*\)$/\1/p' "$mixerLog")"
    markChecked "$mixerLog"
    liveRecorders[$mixerLog]="$mixerControl"
}

# stopMixer: unplugs the mixer, once its log holds all it got until then (a later check reads it).
stopMixer()
{
    sendMark "$mixerLog" "$mixerControl"
    unset "liveRecorders[$mixerLog]"
    kill "$mixerPid"
    wait "$mixerPid" || true
    mixerPid=
}

# expectOneListing SINCE WHAT [OWN_CLIENT]: after a change, the program listed the devices exactly
# once, and no more within the next two seconds (and what the announcements' recorder had yet to log
# of them is counted too).
expectOneListing()
{
    sleep 2
    local listings
    settleAnnouncements
    listings="$(programListings "$1" "${3:-}")"
    [ "$listings" -eq 1 ] || fail "the program listed the devices $listings times after $2, expected once"
    log "the program listed the devices once after $2"
}

# ---- Keyboard only: helpers of the case that does a whole submission with keys and no pointer.

# keyControlPixels NAME FILE: saves the pixels of that control (of PLUMEDA_FOCUS_CONTROLS): the whole
# control, as the outline of the keyboard focus is drawn along its edges.
keyControlPixels()
{
    # shellcheck disable=SC2046,SC2086 # the rectangle is four numbers
    readWindow "$window" save "$(plumeda_rect ${PLUMEDA_WIDGETS[${PLUMEDA_CONTROL_WIDGETS[$1]}]})" "$2"
}

keyControlChanged()
{
    keyControlPixels "$1" "$3" && ! cmp -s "$2" "$3"
}

# keyChanges KEY NAME WHAT: with the input focus on the program's window, presses KEY and waits
# until control NAME looks different, which shows that the key did WHAT.
keyChanges()
{
    local key="$1" name="$2" what="$3" before="$results/key-before.ppm" after="$results/key-after.ppm"
    waitFor "input focus on the program's window" 30 programWindowHasFocus
    keyControlPixels "$name" "$before" || fail "cannot read $name from the screen"
    log "key $key: $what"
    xdo key --clearmodifiers "$key"
    waitFor "$name to change after the $key key ($what)" 30 keyControlChanged "$name" "$before" "$after"
}

# keyFocus KEY NAME: with the input focus on the program's window, presses KEY and waits until
# control NAME alone is outlined as the one with the keyboard focus.
keyFocus()
{
    local key="$1" name="$2"
    waitFor "input focus on the program's window" 30 programWindowHasFocus
    log "key $key: the focus to $name"
    xdo key --clearmodifiers "$key"
    if ! waitForQuietly 30 focusOutlineOnlyOn "$name"; then
        fail "the keyboard focus is not on $name alone after the $key key; outlined: $(outlinedControls)"
    fi
}

# menuPixels MENU FILE: saves the pixels of that pop-up menu's window.
menuPixels()
{
    readWindow "$1" save window "$2"
}

menuChanged()
{
    menuPixels "$1" "$3" && ! cmp -s "$2" "$3"
}

# pickFromListByKeys NAME OPEN_KEY MOVE_KEY: opens the focused box NAME's pop-up list with OPEN_KEY,
# moves its highlight with MOVE_KEY (the highlighted row shows in the list's pixels), picks with
# Return, and waits until the list has closed; each key is pressed once. What the pick changes on
# the panel is for the caller to wait for, whole.
pickFromListByKeys()
{
    local name="$1" openKey="$2" moveKey="$3" menu
    local menuBefore="$results/menu-before.ppm" menuAfter="$results/menu-after.ppm"

    hasNoVisibleWindow menu || fail "a pop-up menu is shown before the $openKey key on $name"
    waitFor "input focus on the program's window" 30 programWindowHasFocus
    log "key $openKey: open the list of $name"
    xdo key --clearmodifiers "$openKey"
    waitFor "pop-up list of $name after the $openKey key" 30 hasVisibleWindow menu
    menu="$(visibleWindow menu)"
    menuStaysShown "$menu" || fail "the pop-up list of $name closed by itself within a second"

    menuPixels "$menu" "$menuBefore" || fail "cannot read the pop-up list from the screen"
    log "key $moveKey: move the highlight"
    xdo key --clearmodifiers "$moveKey"
    waitFor "move of the highlight in the list of $name after the $moveKey key" 30 menuChanged "$menu" "$menuBefore" "$menuAfter"
    log "key Return: pick the highlighted row"
    xdo key --clearmodifiers Return
    waitFor "end of the pop-up list of $name after Return" 30 hasNoVisibleWindow menu
}

# outlinedControls: prints, on one line, the names of the controls drawn with the keyboard focus
# outline in the window as it is now (plumeda_outlined_in).
outlinedControls()
{
    local colours
    colours="$(readWindow "$window" "${PLUMEDA_OUTLINE_POINTS[@]}")" || return 1
    # shellcheck disable=SC2086 # one colour a word
    plumeda_outlined_in $colours
}

focusOutlineOnlyOn()
{
    [ "$(outlinedControls)" = "$1" ]
}

# submitByKeys EXPECTED_TITLE: with the keyboard focus on SUBMIT, presses Return, waits for the
# alert (noting when it was seen, as submit does), closes it with Escape, and checks that the focus
# is back on SUBMIT, the one control outlined.
submitByKeys()
{
    local title="$1" alert

    expectNothingRecordedSince "while the program was idle"
    waitFor "input focus on the program's window" 30 programWindowHasFocus
    waitFor "the keyboard focus on SUBMIT" 30 focusOutlineOnlyOn SUBMIT
    log "key Return: SUBMIT, expecting \"$title\""
    xdo key --clearmodifiers Return
    waitFor "alert window" 60 hasAlert
    alertSeenAt="$("$recorder" --now)"
    alert="$(visibleWindow "$title")" || true
    [ -n "$alert" ] || fail "the alert is not titled \"$title\""
    log "alert \"$title\" seen at $alertSeenAt"

    waitFor "input focus on the alert" 30 hasInputFocus "$alert"
    xdo key --clearmodifiers Escape
    waitFor "end of the alert after the Escape key" 30 hasNoVisibleWindow "$title"
    waitFor "input focus back on the program's window" 30 programWindowHasFocus
    if ! waitForQuietly 30 focusOutlineOnlyOn SUBMIT; then
        fail "the keyboard focus is not back on SUBMIT alone after the alert; outlined: $(outlinedControls)"
    fi
    log "the keyboard focus is back on SUBMIT"
}

# ---- End of the keyboard-only helpers.

# ---- Two identical mixers: helpers of the case with a second KAVO4 beside the first.

twinControl=/tmp/twin-control
twinLog="$results/mixer-twin.log"
twinClientId=

# startTwin: plugs in a second mixer of the same make: a client "KAVO4" with the same two ports.
startTwin()
{
    "$recorder" --client "$mixerClient" "$twinControl" "${mixerPorts[@]}" >"$twinLog" 2>>"$results/mixer.err" &
    twinPid=$!
    waitFor "second mixer ready" 20 logHas "$twinLog" $'\tready\t'
    twinClientId="$(sed -n 's/.*\tready\t-\tclient \([0-9]*\)$/\1/p' "$twinLog")"
    markChecked "$twinLog"
}

# highlightedRow MENU COUNT: prints the row (from 0) of that pop-up list of COUNT rows that is
# highlighted: the one row whose left edge has a colour no other row has.
highlightedRow()
{
    local menu="$1" count="$2" size height points=() answers colours=() i j same
    size="$(readWindow "$menu" size)" || return 1
    read -r _ height <<<"$size"
    for ((i = 0; i < count; ++i)); do
        points+=(colour 4 $((height * (2 * i + 1) / (2 * count))))
    done
    answers="$(readWindow "$menu" "${points[@]}")" || return 1
    read -ra colours <<<"${answers//$'\n'/ }"
    [ "${#colours[@]}" -eq "$count" ] || return 1
    for i in "${!colours[@]}"; do
        same=0
        for j in "${!colours[@]}"; do
            [ "${colours[$j]}" != "${colours[$i]}" ] || same=$((same + 1))
        done
        if [ "$same" -eq 1 ]; then
            echo "$i"
            return 0
        fi
    done
    return 1
}

# openPortList: with the keyboard focus on the port box, opens its pop-up list with one press of
# Space and notes the list's window in portListMenu, once a row of it is drawn highlighted.
portListMenu=
openPortList()
{
    hasNoVisibleWindow menu || fail "a pop-up menu is shown before the Space key on the port box"
    waitFor "input focus on the program's window" 30 programWindowHasFocus
    log "key space: open the list of the port box"
    xdo key --clearmodifiers space
    waitFor "pop-up list of the port box after the Space key" 30 hasVisibleWindow menu
    portListMenu="$(visibleWindow menu)"
    menuStaysShown "$portListMenu" || fail "the pop-up list of the port box closed by itself within a second"
    waitFor "highlighted row in the port box's list" 30 hasHighlightedRow "$portListMenu"
}

hasHighlightedRow()
{
    highlightedRow "$1" 3 >/dev/null
}

# notePortRow: notes in portRow the row of the port box's list that is the box's choice (the list
# opens on it), and closes the list by picking that row again, which changes nothing (Escape, sent
# to the program's window here, does not reach the list).
portRow=
notePortRow()
{
    openPortList
    portRow="$(highlightedRow "$portListMenu" 3)"
    xdo key --clearmodifiers Return
    waitFor "the port box's list to close after Return" 30 hasNoVisibleWindow menu
}

# pickPortRow ROW: moves the port box's choice, by its list and the keys, to row ROW (from 0).
pickPortRow()
{
    local target="$1" row key
    openPortList
    row="$(highlightedRow "$portListMenu" 3)"
    key=Down
    [ "$row" -lt "$target" ] || key=Up
    while [ "$row" -ne "$target" ]; do
        xdo key --clearmodifiers "$key"
        waitFor "the highlight to leave row $row of the port box's list" 30 highlightMovedFrom "$portListMenu" "$row"
        row="$(highlightedRow "$portListMenu" 3)"
    done
    log "key Return: pick row $target of the port box's list"
    xdo key --clearmodifiers Return
    waitFor "the port box's list to close after Return" 30 hasNoVisibleWindow menu
    notePortRow
    [ "$portRow" -eq "$target" ] || fail "the port box chose row $portRow of its list, expected row $target"
}

highlightMovedFrom()
{
    local row
    row="$(highlightedRow "$1" 3)" && [ "$row" -ne "$2" ]
}

# twoIdenticalMixers: a second mixer of the same make is plugged in beside the first: the port box
# lists "KAVO4 MIDI 1" twice. The second entry picked, SUBMIT reaches the second mixer; the first
# unplugged, SUBMIT still reaches the second.
twoIdenticalMixers()
{
    local pluggedAt unpluggedAt firstLog secondLog firstIsTwin

    pluggedAt="$("$recorder" --now)"
    startTwin
    expectOneListing "$pluggedAt" "a second mixer was plugged in" "$twinClientId"
    # The sequencer lists clients by number: the one with the lower number is the box's first entry.
    if [ "$twinClientId" -lt "$mixerClientId" ]; then
        firstIsTwin=yes
        firstLog="$twinLog"
        secondLog="$mixerLog"
    else
        firstIsTwin=no
        firstLog="$mixerLog"
        secondLog="$twinLog"
    fi
    log "the mixers are clients $mixerClientId and $twinClientId; the entry of client $([ "$firstIsTwin" = yes ] && echo "$twinClientId" || echo "$mixerClientId") comes first"

    # From SUBMIT, where case 5 left the focus, back to the port box.
    keyFocus shift+Tab QUIT
    keyFocus shift+Tab PORT
    # Rows: "USB Keys", then the two "KAVO4 MIDI 1". A pick of the second that changes the choice:
    # from the first, which is taken first if the program's own choice is already the second.
    notePortRow
    if [ "$portRow" -eq 2 ]; then
        pickPortRow 1
    fi
    pickPortRow 2
    keyFocus Tab QUIT
    keyFocus Tab SUBMIT
    submitByKeys Succeed
    checkDelivery "$secondLog" "$mixerPort" 00 01 01 00

    log "the first of the two identical mixers unplugged"
    unpluggedAt="$("$recorder" --now)"
    if [ "$firstIsTwin" = yes ]; then
        kill "$twinPid"
        wait "$twinPid" || true
        twinPid=
    else
        stopMixer
    fi
    markChecked "$firstLog"
    expectOneListing "$unpluggedAt" "the first of the two mixers was unplugged"
    submitByKeys Succeed
    checkDelivery "$secondLog" "$mixerPort" 00 01 01 00
}

# ---- End of the two identical mixers' helpers.

# ---- The whole panel: the focus outline and the texts of the boxes, from one read of the window.

# panelBoxes: the boxes whose texts panelTexts reads, in its order.
panelBoxes=(PRESET CH1 CH2 CH3 CH4 PORT)

# The colours of the last panel read at PLUMEDA_OUTLINE_POINTS (none when it failed), and the files of the
# same read: the boxes' texts inside their outline and left of their arrow, in the order of
# panelBoxes, and the port box's text area.
panelColours=()
panelBoxImages=()
panelPortBoxText="$results/port-box-panel.ppm"
panelOperations=()
addPanelOperations()
{
    local i
    panelOperations=("${PLUMEDA_OUTLINE_POINTS[@]}" save "$portBoxTextArea" "$panelPortBoxText")
    for i in "${!panelBoxes[@]}"; do
        panelBoxImages+=("$results/panel-box-$i.ppm")
        # shellcheck disable=SC2046,SC2086 # the rectangle is four numbers
        panelOperations+=(save "$(plumeda_box_text_rect ${PLUMEDA_WIDGETS[${PLUMEDA_CONTROL_WIDGETS[${panelBoxes[$i]}]}]})" "$results/panel-box-$i.ppm")
    done
}
addPanelOperations

# readPanel: reads the window once, into panelColours and the files of panelBoxImages and
# panelPortBoxText.
readPanel()
{
    local answers
    panelColours=()
    answers="$(readWindow "$window" "${panelOperations[@]}")" || return 1
    read -ra panelColours <<<"${answers//$'\n'/ }"
}

# panelTexts: prints the texts the boxes of panelBoxes show in the last panel read, one a line.
panelTexts()
{
    boxTexts "${panelBoxImages[@]}"
}

# panelShows FOCUS PRESET CH1 CH2 CH3 CH4 PORT: whether one new read of the window shows the keyboard
# focus outline on FOCUS alone and those texts in the preset, channel and port boxes. Each box
# changes in a repaint of its own (the channel boxes a notification after the preset box, or the
# other way round), so one of them showing its new text says nothing of the others.
panelShows()
{
    local expected
    readPanel || return 1
    [ "$(plumeda_outlined_in "${panelColours[@]}")" = "$1" ] || return 1
    shift
    expected="$(printf '%s\n' "$@")"
    [ "$(panelTexts)" = "$expected" ]
}

# waitForPanel WHAT FOCUS PRESET CH1 CH2 CH3 CH4 PORT: waits until the window shows that whole state
# (as panelShows), which WHAT brought; fails with what the last read showed.
waitForPanel()
{
    local what="$1" seen name texts
    shift
    if waitForQuietly 90 panelShows "$@"; then
        log "after $what the panel shows the focus on $1, \"$2\", $3 $4 $5 $6, port \"$7\""
        return 0
    fi
    if [ "${#panelColours[@]}" -eq 0 ]; then
        seen="nothing: the last read of the window failed"
    else
        seen="outlined: $(plumeda_outlined_in "${panelColours[@]}")" || true
        texts="$(panelTexts)" || true
        for name in "${panelBoxes[@]}"; do
            seen+="; $name \"$(sed -n 1p <<<"$texts")\""
            texts="$(sed 1d <<<"$texts")"
        done
    fi
    fail "no whole panel within 90 s after $what: expected the focus on $1 alone, \"$2\", $3 $4 $5 $6, port \"$7\"; the last read showed $seen"
}

mkfifo "$control" "$mixerControl" "$twinControl" "$announcementsControl"
"$recorder" --announcements "$announcementsControl" >"$announcementsLog" 2>"$results/announcements.err" &
announcementsPid=$!
waitFor "announcements ready" 20 logHas "$announcementsLog" $'\tready\t'
"$recorder" "$control" "${ports[@]}" >"$recorderLog" 2>"$results/recorder.err" &
recorderPid=$!
waitFor "recorder ready" 20 logHas "$recorderLog" $'\tready\t'
markChecked "$recorderLog"
liveRecorders[$recorderLog]="$control"
log "recorder ready; the guest kernel $(uname -r) has these sequencer clients:"
sed 's/^/    /' /proc/asound/seq/clients
expectExactStamps

plumeda_start_xvfb
openbox --sm-disable >"$results/openbox.log" 2>&1 &
wmPid=$!
waitFor "window manager" 60 plumeda_has_window_manager
log "Xvfb on $DISPLAY with openbox"

# startProgram: starts the program and waits for its window to have the input focus.
startProgram()
{
    "$app" >>"$results/app.log" 2>&1 &
    appPid=$!
    watchApp=yes
    waitFor "window \"$windowTitle\"" 90 hasVisibleWindow "$windowTitle"
    # The program replaces its first window at start-up (for the system's title bar): the window
    # manager gives the input focus to the one that stays.
    waitFor "input focus on the program's window" 60 programWindowHasFocus
    log "window $window is up"
    # What the window manager and the X server tell the program's window, for a failure to show.
    xev -id "$window" -event structure -event focus -event property >>"$results/window-events.log" 2>&1 &
    xevPid=$!
}

# quitProgram: QUIT ends the program with exit status 0, and nothing reached a device meanwhile.
quitProgram()
{
    local status=0
    log "QUIT"
    watchApp=no
    clickInWindow "${quitButton[@]}"
    waitFor "program exit after the click on QUIT" 60 appExited
    wait "$appPid" || status=$?
    appPid=
    [ "$status" -eq 0 ] || fail "the program exited with status $status after QUIT"
    kill "$xevPid" 2>/dev/null || true
    wait "$xevPid" 2>/dev/null || true
    xevPid=
    expectNothingRecordedSince "after QUIT"
}

startProgram
# The preset box has its text from the start, the channel boxes theirs a notification later.
waitForPanel "start-up" PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO "$standInPort"

log "case 1: no mixer at start-up: preset PLUMEDA SCRATCH CD MODE by pop-up clicks, SUBMIT to the stand-in"
pickFromBox $(plumeda_widget_centre presetBox) 1 2
waitForPanel "the pick of the CD preset" PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE "$standInPort"
submit Succeed
checkDelivery "$recorderLog" "$standInPort" 01 01 01 01

log "case 2: after a long idle spell, the mixer plugged in while the program runs (two ports at once) replaces the stand-in at once"
# After the alert the keyboard focus is back on SUBMIT. The spell starts once the panel is drawn
# whole: then the program has nothing left to do.
waitForPanel "the alert of case 1 was closed" SUBMIT "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE "$standInPort"
# Idle, the program's frame timer stops three seconds after the last paint and its timer thread
# sleeps: a device change after a longer spell must still wake it to list the devices and repaint.
idleSeconds=10
log "the program left idle for $idleSeconds s"
idleSince="$("$recorder" --now)"
sleep "$idleSeconds"
settleAnnouncements
listings="$(programListings "$idleSince")"
[ "$listings" -eq 0 ] || fail "the program listed the devices $listings times in $idleSeconds idle seconds"
pluggedAt="$("$recorder" --now)"
startMixer
waitForPanel "the mixer was plugged in after the idle spell" SUBMIT "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE "$mixerPort"
# The port box as it shows the mixer's port, from the read that found the panel whole.
cp "$panelPortBoxText" "$results/port-box-kavo4.ppm" || fail "cannot keep the port box's pixels"
expectOneListing "$pluggedAt" "the mixer was plugged in" "$mixerClientId"
log "CH2 and CH4 set to PHONO by pop-up clicks, SUBMIT to the mixer"
pickFromBox $(plumeda_widget_centre ch2Box) 0 2
waitForPanel "the pick of PHONO on CH2" CH2 CUSTOM CD/LINE PHONO CD/LINE CD/LINE "$mixerPort"
pickFromBox $(plumeda_widget_centre ch4Box) 0 2
waitForPanel "the pick of PHONO on CH4" CH4 CUSTOM CD/LINE PHONO CD/LINE PHONO "$mixerPort"
submit Succeed
checkDelivery "$mixerLog" "$mixerPort" 01 00 01 00

log "case 3: the mixer unplugged: the box shows nothing (the stand-in does not come back), SUBMIT is disabled and a click on it does nothing"
unpluggedAt="$("$recorder" --now)"
stopMixer
waitFor "the port box to show nothing after the mixer was unplugged" 30 portBoxIsEmpty
waitFor "SUBMIT drawn disabled" 10 submitLooksDisabled
# SUBMIT had the keyboard focus; disabled, it hands it to the port box.
waitFor "the keyboard focus on PORT alone once SUBMIT is disabled" 30 focusOutlineOnlyOn PORT
expectOneListing "$unpluggedAt" "the mixer was unplugged"
clickInWindow "${submitButton[@]}"
# X input reaches the program in order: once a key pressed after the click has moved the focus on,
# the click has been handled, and an alert it raised would be up and would have taken the key.
keyFocus Tab QUIT
if hasAlert; then
    fail "a click on the disabled SUBMIT brought an alert"
fi
expectNothingRecordedSince "after a click on the disabled SUBMIT"

log "case 4: the mixer plugged in again, with a new client id, is chosen again; SUBMIT succeeds"
pluggedAt="$("$recorder" --now)"
startMixer
waitFor "the port box to show the mixer's port again" 30 portBoxTextLooksLike "$results/port-box-kavo4.ppm"
waitFor "SUBMIT drawn enabled" 10 submitLooksEnabled
waitForPanel "the mixer was plugged in again" QUIT CUSTOM CD/LINE PHONO CD/LINE PHONO "$mixerPort"
expectOneListing "$pluggedAt" "the mixer was plugged in again" "$mixerClientId"
submit Succeed
checkDelivery "$mixerLog" "$mixerPort" 01 00 01 00

# ---- Keyboard only: one whole submission with keys, and the pointer kept off the window.
log "case 5: presets, channels and SUBMIT by keys alone"
# After the alert of case 4 the keyboard focus is back on SUBMIT; Tab goes on to PRESET.
xdo mousemove 0 0 || fail "cannot move the pointer off the window"
keyFocus Tab PRESET
keyChanges Down PRESET "PRESET from CUSTOM to the vinyl preset"
waitForPanel "the Down key on PRESET" PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO "$mixerPort"
keyChanges Down PRESET "PRESET to the CD preset"
waitForPanel "the Down key on PRESET" PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE "$mixerPort"
keyFocus Tab CH1
keyChanges Up CH1 "CH1 to PHONO"
waitForPanel "the Up key on CH1" CH1 CUSTOM PHONO CD/LINE CD/LINE CD/LINE "$mixerPort"
keyFocus Tab CH2
keyFocus Tab CH3
keyFocus Tab CH4
pickFromListByKeys CH4 space Up
waitForPanel "the pick of PHONO from CH4's list" CH4 CUSTOM PHONO CD/LINE CD/LINE PHONO "$mixerPort"
keyFocus Tab PORT
keyFocus Tab QUIT
keyFocus Tab SUBMIT
submitByKeys Succeed
checkDelivery "$mixerLog" "$mixerPort" 00 01 01 00
# ---- End of the keyboard-only case.

log "case 6: two identical mixers: the second picked gets the settings, also once the first is unplugged"
twoIdenticalMixers

quitProgram

# ---- The kernel's USB MIDI device: the program started again, with a USB mixer plugged in.
source "$here/usb-midi-cases.sh"

log "PASS"

#!/usr/bin/env bash
# Smoke test of the Windows program under Wine, in a private X server and a fresh Wine prefix:
# the window appears with its title, the panel is painted with its colours, a preset picked with the
# mouse from the preset box's pop-up is applied and drawn, the MIDI port box's pop-up reads
# "(No MIDI output devices)", and QUIT ends the program with exit status 0.
# Screenshots of the steps are left in build/windows/smoke/.
#
#   bash windows/smoke-test.sh "build/windows/PlumedaVarez_artefacts/Release/Plumeda Varez for KAVO4.exe"
set -euo pipefail

exe="${1:?usage: windows/smoke-test.sh PATH/TO/Plumeda Varez for KAVO4.exe}"
[ -f "$exe" ] || { echo "windows/smoke-test.sh: no such program: $exe" >&2; exit 1; }

wineTestName="windows smoke test"
wineSummaryName="windows-smoke"
shots="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/windows/smoke"
# shellcheck source=windows/wine-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"

# SUBMIT (0xbbbbff) is disabled while no port is chosen: JUCE then draws it at 0.9 x saturation and
# half alpha over the panel, which gives 0x797997 (enabled, it would be about 0xc2c2ff).
readonly kDisabledSubmitColour=797997
readonly kSubmitTolerance=6
readonly kNoPortsText="(No MIDI output devices)"
readonly kCdPreset="PLUMEDA SCRATCH CD MODE"
readonly kCdMode="CD/LINE"

popup_x=0
popup_y=0
popup_width=0
popup_height=0

# The pop-up is a window of its own, which JUCE names "menu".
findPopup()
{
    geometry '^menu$' popup
}

popupGone()
{
    ! findPopup
}

# Text is read by OCR (plumeda_texts): GDI draws it anti-aliased, so it is read rather than compared
# pixel by pixel.

# Reads the pop-up's text back.
popupText=""
popupReads()
{
    findPopup || return 1
    capture "$shots/popup.ppm" "$popup_x" "$popup_y" "$popup_width" "$popup_height" || return 1
    popupText="$(plumeda_texts "$scratch/ocr" "$shots/popup.ppm")"
    [ "$popupText" = "$kNoPortsText" ]
}

# boxText IMAGE WIDGET: the text the combo box WIDGET (of tests/panel-geometry.txt) shows in the
# screenshot of the client area, left of its arrow.
boxText()
{
    # shellcheck disable=SC2086 # the rectangle is four numbers
    plumeda_read "$1" save "$(plumeda_box_text_rect ${PLUMEDA_WIDGETS[$2]})" "$scratch/box.ppm" &&
        plumeda_texts "$scratch/ocr" "$scratch/box.ppm"
}

# The two rows of the preset box's pop-up: the colour of each at the middle of its left half.
rowColours()
{
    local colours
    capture "$scratch/rows.ppm" "$popup_x" "$popup_y" "$popup_width" "$popup_height" &&
        colours="$(plumeda_read "$scratch/rows.ppm" colour "$((popup_width / 4))" "$((popup_height / 4))" colour "$((popup_width / 4))" "$((popup_height * 3 / 4))")" &&
        echo $colours
}

# The pop-up is drawn, one row highlighted (the preset chosen): two readings in a row the same, and
# its two rows of different colours.
rowsBefore=""
popupRowsSettled()
{
    local rows first second
    rows="$(rowColours)" || return 1
    read -r first second <<<"$rows"
    [ "$rows" = "$rowsBefore" ] && [ "$first" != "$second" ] && return 0
    rowsBefore="$rows"
    return 1
}

# The highlight has moved from the first row to the second, under the pointer: the two rows have
# swapped colours.
secondRowHighlighted()
{
    local first second
    read -r first second <<<"$(rowColours)" || return 1
    [ "$second $first" = "$rowsBefore" ]
}

# The whole state the CD preset makes, in one screenshot: the preset box names it and the four
# channel boxes show CD/LINE.
shown=""
panelShowsCdPreset()
{
    local image="$scratch/cd-$SECONDS-$RANDOM.ppm" box
    captureClient "$image" || return 1
    shown="preset \"$(boxText "$image" presetBox)\""
    [[ "$shown" == "preset \"$kCdPreset\"" ]] || return 1
    for box in ch1Box ch2Box ch3Box ch4Box; do
        shown+=", \"$(boxText "$image" "$box")\""
        [[ "$shown" == *", \"$kCdMode\"" ]] || return 1
    done
    cp "$image" "$shots/cd-preset.ppm"
}

startWineSession
startProgram "$exe"
expectWindowShown

screen="$(xwininfo -root)"
screenWidth="$(sed -n 's/^ *Width: *//p' <<<"$screen")"
screenHeight="$(sed -n 's/^ *Height: *//p' <<<"$screen")"
offsetX=$((window_x - (screenWidth - kClientWidth) / 2))
offsetY=$((window_y - (screenHeight - kClientHeight) / 2))
[ "${offsetX#-}" -le 2 ] && [ "${offsetY#-}" -le 2 ] ||
    fail "the client area at ${window_x},${window_y} is not centred on the ${screenWidth}x${screenHeight} screen"
passed "it is centred on the ${screenWidth}x${screenHeight} screen, at ${window_x},${window_y}"

expectPanelPainted

panel="$shots/panel.ppm"
expectedRed=$((16#${kDisabledSubmitColour:0:2}))
expectedGreen=$((16#${kDisabledSubmitColour:2:2}))
expectedBlue=$((16#${kDisabledSubmitColour:4:2}))
for spot in "${kSubmitSpots[@]}"; do
    read -r x y <<<"$spot"
    colour="$(pixel "$panel" "$x" "$y")"
    red=$((16#${colour:0:2}))
    green=$((16#${colour:2:2}))
    blue=$((16#${colour:4:2}))
    for difference in $((red - expectedRed)) $((green - expectedGreen)) $((blue - expectedBlue)); do
        [ "${difference#-}" -le "$kSubmitTolerance" ] ||
            fail "SUBMIT at ($x,$y) is #$colour, not the disabled #$kDisabledSubmitColour (within $kSubmitTolerance)"
    done
    [ "$blue" -gt $((red + 16)) ] && [ "$blue" -gt $((green + 16)) ] ||
        fail "SUBMIT at ($x,$y) is #$colour, which is not blue"
    passed "SUBMIT at ($x,$y) is #$colour: blue, drawn disabled (no MIDI output to choose)"
done

waitFor 20 windowActive || fail "the program's window did not become the active window within 20 s"
passed "the program's window is the active one"

# The preset box: a click opens its pop-up, the pointer moved onto the second row highlights it, and
# a click there picks the CD preset, which the panel draws by itself: JUCE paints a window's changes
# at the display's vertical blank, which Wine cannot wait for (the program's build paces them by the
# clock there).
# shellcheck disable=SC2046 # the centre is two numbers
click $(plumeda_widget_centre presetBox)
waitFor 10 findPopup || fail "no pop-up within 10 s of a click on the preset box"
popupSeenMs="$(plumeda_now_ms)"
passed "a click on the preset box shows its pop-up (${popup_x},${popup_y}, ${popup_width}x${popup_height})"
waitFor 10 popupRowsSettled || fail "the preset box's pop-up shows no highlighted row (its rows: ${rowsBefore:-unreadable})"
xdotool mousemove "$((popup_x + popup_width / 4))" "$((popup_y + popup_height * 3 / 4))"
waitFor 10 secondRowHighlighted || fail "the pop-up's second row is not highlighted under the pointer (rows: $(rowColours))"
passed "its second row is highlighted under the pointer"
# A JUCE pop-up takes no release within 250 ms of opening as a pick.
popupAge()
{
    [ "$(plumeda_now_ms)" -ge $((popupSeenMs + 300)) ]
}
plumeda_poll 2 popupAge
xdotool click 1
waitFor 10 popupGone || fail "the pop-up did not close within 10 s of a click on its second row"
waitFor 20 panelShowsCdPreset || fail "20 s after the CD preset was picked, the panel shows $shown"
passed "the CD preset picked with the mouse is drawn: $shown"

# The MIDI port box: one click opens its pop-up, which stays open until the panel is clicked.
# shellcheck disable=SC2046 # the centre is two numbers
click $(plumeda_widget_centre midiPortBox)
waitFor 10 findPopup || fail "no pop-up within 10 s of a click on the MIDI port box"
passed "a click on the MIDI port box shows a pop-up below it (${popup_x},${popup_y}, ${popup_width}x${popup_height})"
read -r _ portBoxY _ <<<"${PLUMEDA_WIDGETS[midiPortBox]}"
[ "$popup_y" -ge $((window_y + portBoxY)) ] || fail "the pop-up at y=$popup_y is not below the MIDI port box's top (y=$((window_y + portBoxY)))"
waitFor 20 popupReads || fail "the pop-up reads \"$popupText\", not \"$kNoPortsText\" (20 s of tries)"
passed "the pop-up reads \"$popupText\""
capture "$shots/with-popup.ppm" "$window_x" "$window_y" "$kClientWidth" "$((kClientHeight + 40))"

# A click on the panel, off the pop-up, closes it (a press outside a JUCE pop-up dismisses it at
# once; only releases within its first 250 ms are ignored, and it has been open longer than that).
click 8 70
waitFor 20 popupGone || fail "the pop-up did not close within 20 s of a click on the panel"
passed "a click on the panel closes the pop-up"

expectQuitEndsProgram
echo "$wineSummaryName: $checksPassed passed, 0 failed"

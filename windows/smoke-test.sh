#!/usr/bin/env bash
# Smoke test of the Windows program under Wine, in a private X server and a fresh Wine prefix:
# the window appears with its title, the panel is painted with its colours, the MIDI port box's
# pop-up reads "(No MIDI output devices)", and QUIT ends the program with exit status 0.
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

# Reads the pop-up's text back. GDI draws it anti-aliased, so it is read by OCR (enlarged, dark on
# light) rather than compared pixel by pixel.
popupText=""
popupReads()
{
    findPopup || return 1
    capture "$shots/popup.png" "$popup_x" "$popup_y" "$popup_width" "$popup_height" || return 1
    convert "$shots/popup.png" -colorspace Gray -negate -resize 400% -normalize "$scratch/popup-ocr.png" || return 1
    popupText="$(tesseract "$scratch/popup-ocr.png" stdout --psm 7 2>/dev/null | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//')"
    [ "$popupText" = "$kNoPortsText" ]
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

# Two spots inside SUBMIT (200,320 102x24), away from its label and its outline.
panel="$shots/panel.png"
expectedRed=$((16#${kDisabledSubmitColour:0:2}))
expectedGreen=$((16#${kDisabledSubmitColour:2:2}))
expectedBlue=$((16#${kDisabledSubmitColour:4:2}))
for spot in "205 332" "296 338"; do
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

# The MIDI port box (32,280 272x24). Under Wine on a busy machine (1 to 3 starts in 30, with other
# tests running beside), the program opens the pop-up on the first click and closes it again within
# a few milliseconds: the X server sees the pop-up and its shadows mapped and withdrawn while the
# program's window keeps the input focus and stays the active window. Why JUCE dismisses it there is
# not known. The box gets up to 3 clicks, 5 s apart, and the number of clicks is reported.
clicks=0
while [ "$clicks" -lt 3 ] && ! findPopup; do
    click 168 292
    clicks=$((clicks + 1))
    waitFor 5 findPopup || say "no pop-up within 5 s of click $clicks on the MIDI port box"
done
findPopup || fail "no pop-up after $clicks clicks on the MIDI port box, 5 s apart"
passed "a click on the MIDI port box shows a pop-up below it (${popup_x},${popup_y}, ${popup_width}x${popup_height}; clicks: $clicks)"
[ "$popup_y" -ge $((window_y + 280)) ] || fail "the pop-up at y=$popup_y is not below the MIDI port box's top (y=$((window_y + 280)))"
waitFor 20 popupReads || fail "the pop-up reads \"$popupText\", not \"$kNoPortsText\" (20 s of tries)"
passed "the pop-up reads \"$popupText\""
capture "$shots/with-popup.png" "$window_x" "$window_y" "$kClientWidth" "$((kClientHeight + 40))"

# A click on the panel, off the pop-up, closes it (a press outside a JUCE pop-up dismisses it at
# once; only releases within its first 250 ms are ignored, and it has been open longer than that).
click 8 70
waitFor 20 popupGone || fail "the pop-up did not close within 20 s of a click on the panel"
passed "a click on the panel closes the pop-up"

expectQuitEndsProgram
echo "$wineSummaryName: $checksPassed passed, 0 failed"

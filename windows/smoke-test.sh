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

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"
# This test's own X server only: never stop one that a calling script started.
PLUMEDA_XVFB_PID=

readonly kTitle="Plumeda Varez for KAVO4"
readonly kClientWidth=320
readonly kClientHeight=360
readonly kPanelColour=303030
# SUBMIT (0xbbbbff) is disabled while no port is chosen: JUCE then draws it at 0.9 x saturation and
# half alpha over the panel, which gives 0x797997 (enabled, it would be about 0xc2c2ff).
readonly kDisabledSubmitColour=797997
readonly kSubmitTolerance=6
readonly kNoPortsText="(No MIDI output devices)"

shots="$root/build/windows/smoke"
rm -rf "$shots"
mkdir -p "$shots"

startMs="$(date +%s%3N)"
since()
{
    local elapsed=$(($(date +%s%3N) - startMs))
    printf '%d.%03d s' $((elapsed / 1000)) $((elapsed % 1000))
}

say()
{
    echo "windows smoke test [$(since)]: $*"
}

# passed WHAT: a check that held.
checksPassed=0
passed()
{
    checksPassed=$((checksPassed + 1))
    say "ok: $*"
}

appLog=""
fail()
{
    echo "windows smoke test FAILED [$(since)]: $*" >&2
    if [ -s "$appLog" ]; then
        echo "--- the program's output under Wine:" >&2
        tail -n 20 "$appLog" >&2
    fi
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$shots/failure.png" 2>/dev/null || true
        echo "The window manager's active window: $(xdotool getactivewindow getwindowname 2>/dev/null || echo none)" >&2
    fi
    echo "Screenshots: $shots" >&2
    echo "windows-smoke: $checksPassed passed, 1 failed"
    exit 1
}

scratch=""
appPid=""
windowManagerPid=""
cleanUp()
{
    if [ -n "$appPid" ] && kill -0 "$appPid" 2>/dev/null; then
        kill "$appPid" 2>/dev/null || true
    fi
    # Ends every process of this test's own Wine prefix, and its wineserver.
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        timeout 30 wineserver -w 2>/dev/null || true
    fi
    if [ -n "$appPid" ]; then
        wait "$appPid" 2>/dev/null || true
    fi
    if [ -n "$windowManagerPid" ]; then
        kill "$windowManagerPid" 2>/dev/null || true
        wait "$windowManagerPid" 2>/dev/null || true
    fi
    plumeda_stop_xvfb
    if [ -n "$scratch" ]; then
        rm -rf "$scratch"
    fi
}
trap cleanUp EXIT

# programEnded: once the program has ended, sets programStatus to its exit status.
programStatus=""
programEnded()
{
    if [ -n "$appPid" ] && ! kill -0 "$appPid" 2>/dev/null; then
        programStatus=0
        wait "$appPid" || programStatus=$?
        appPid=""
    fi
    [ -n "$programStatus" ]
}

# waitFor SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds (status 0) or SECONDS have
# passed (status 1). The program ending in the meantime fails the test.
waitFor()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ! programEnded || fail "the program ended (exit status $programStatus) while waiting for: $*"
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# geometry NAME_PATTERN PREFIX: finds the visible X window whose name matches and sets PREFIX_id,
# PREFIX_x, PREFIX_y (on the screen), PREFIX_width and PREFIX_height.
geometry()
{
    local id info
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)" || return 1
    [ -n "$id" ] || return 1
    info="$(xwininfo -id "$id" 2>/dev/null)" || return 1
    printf -v "${2}_id" '%s' "$id"
    printf -v "${2}_x" '%s' "$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")"
    printf -v "${2}_y" '%s' "$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
    printf -v "${2}_width" '%s' "$(sed -n 's/^ *Width: *//p' <<<"$info")"
    printf -v "${2}_height" '%s' "$(sed -n 's/^ *Height: *//p' <<<"$info")"
}

window_id=""
window_x=0
window_y=0
window_width=0
window_height=0
popup_x=0
popup_y=0
popup_width=0
popup_height=0

# Wine's X window for the program is its client area (the window manager's frame is around it) and
# carries the window's title.
findWindow()
{
    geometry "^${kTitle}\$" window
}

# The pop-up is a window of its own, which JUCE names "menu".
findPopup()
{
    geometry '^menu$' popup
}

popupGone()
{
    ! findPopup
}

# capture FILE X Y WIDTH HEIGHT: a screenshot of that area of the screen.
capture()
{
    import -window root -crop "${4}x${5}+${2}+${3}" +repage "$1" 2>/dev/null
}

captureClient()
{
    capture "$1" "$window_x" "$window_y" "$kClientWidth" "$kClientHeight"
}

# pixel FILE X Y: the pixel's colour as RRGGBB.
pixel()
{
    convert "$1" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6
}

# JUCE closes a pop-up at once while another program's window is in front, so clicks wait until the
# program's window is the active one.
windowActive()
{
    findWindow && [ "$(xdotool getactivewindow 2>/dev/null)" = "$window_id" ]
}

# click X Y: a left click at that point of the client area.
click()
{
    xdotool mousemove "$((window_x + $1))" "$((window_y + $2))" click 1
}

# The panel is painted once the background shows at a spot with no widget (left of every label,
# between the preset box and CHANNEL SETTING), SUBMIT is drawn, and two screenshots in a row are the
# same: JUCE may paint the window in more than one go.
lastPaint=""
panelPainted()
{
    local paint="$scratch/paint-$SECONDS-$RANDOM.png"
    findWindow && captureClient "$paint" || return 1
    if [ "$(pixel "$paint" 8 70)" != "$kPanelColour" ] || [ "$(pixel "$paint" 205 332)" = "$kPanelColour" ]; then
        return 1
    fi
    if [ -n "$lastPaint" ] && compare -metric AE "$paint" "$lastPaint" null: 2>/dev/null; then
        cp "$paint" "$shots/panel.png"
        return 0
    fi
    lastPaint="$paint"
    return 1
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

scratch="$(mktemp -d "${TMPDIR:-/tmp}/plumeda-wine.XXXXXX")"
appLog="$scratch/program.log"

export WINEPREFIX="$scratch/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no menu entries written into the user's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

plumeda_start_xvfb
say "X server at $DISPLAY"

# A window manager, as on any Windows desktop: without one, Wine waits about 10 s for one each time
# it shows or hides a window (the first paint, the closing of a pop-up).
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
windowManagerPid=$!
windowManagerReady()
{
    kill -0 "$windowManagerPid" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
waitFor 20 windowManagerReady || { cat "$scratch/openbox.log" >&2; fail "the window manager (openbox) did not start within 20 s"; }

# Creating the prefix takes a while; done here, it stays out of the program's start-up. No audio
# driver: the test must not depend on the host's sound hardware, and without one Wine lists no MIDI
# output, as Windows does with no MIDI device connected.
timeout 300 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >"$scratch/prefix.log" 2>&1 ||
    { cat "$scratch/prefix.log" >&2; fail "could not create the Wine prefix $WINEPREFIX"; }
# Wine's own start-up programs go on after that command; the program is started once they have all
# ended, so that none of their windows comes to the front while the program is being tested.
timeout 120 wineserver -w || fail "Wine's start-up programs in the new prefix did not end within 120 s"
say "fresh Wine prefix ready"

wine "$exe" >"$appLog" 2>&1 &
appPid=$!

waitFor 120 findWindow || fail "no window titled \"$kTitle\" within 120 s"
passed "a window titled \"$kTitle\" is shown"
[ "$window_width" -eq "$kClientWidth" ] && [ "$window_height" -eq "$kClientHeight" ] ||
    fail "the client area is ${window_width}x${window_height}, not ${kClientWidth}x${kClientHeight}"
passed "its client area is ${window_width}x${window_height}"

screen="$(xwininfo -root)"
screenWidth="$(sed -n 's/^ *Width: *//p' <<<"$screen")"
screenHeight="$(sed -n 's/^ *Height: *//p' <<<"$screen")"
offsetX=$((window_x - (screenWidth - kClientWidth) / 2))
offsetY=$((window_y - (screenHeight - kClientHeight) / 2))
[ "${offsetX#-}" -le 2 ] && [ "${offsetY#-}" -le 2 ] ||
    fail "the client area at ${window_x},${window_y} is not centred on the ${screenWidth}x${screenHeight} screen"
passed "it is centred on the ${screenWidth}x${screenHeight} screen, at ${window_x},${window_y}"

waitFor 60 panelPainted || fail "the panel was not painted within 60 s (#$kPanelColour at (8,70), SUBMIT at (205,332), no change)"
passed "the panel is painted"

panel="$shots/panel.png"
for spot in "8 70" "310 240" "100 350" "24 300"; do
    read -r x y <<<"$spot"
    colour="$(pixel "$panel" "$x" "$y")"
    [ "$colour" = "$kPanelColour" ] || fail "the panel at ($x,$y) is #$colour, not #$kPanelColour"
done
passed "the panel's background is #$kPanelColour at 4 spots with no widget"

# Two spots inside SUBMIT (200,320 102x24), away from its label and its outline.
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

# The MIDI port box (32,280 272x24). Under Wine on a busy machine, a first click has now and then
# shown no pop-up although the window was the active one (JUCE closes a pop-up at once when it
# thinks its program is not in the foreground): the box gets up to 3 clicks, 5 s apart, and the
# number of clicks is reported.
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

# QUIT (144,320 56x24).
click 172 332
deadline=$((SECONDS + 30))
until programEnded; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        captureClient "$shots/after-quit.png" || true
        fail "the program did not end within 30 s of a click on QUIT"
    fi
    sleep 0.2
done
[ "$programStatus" -eq 0 ] || fail "the program ended with exit status $programStatus after QUIT, not 0"
passed "QUIT ends the program with exit status 0"
echo "windows-smoke: $checksPassed passed, 0 failed"

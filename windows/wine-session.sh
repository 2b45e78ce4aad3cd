# shellcheck shell=bash
# Sourced by the Windows tests under Wine (smoke-test.sh, test-installer.sh): a private X server with a
# window manager, a fresh Wine prefix, the program's window found, read and clicked, and the checks'
# report. Set before sourcing: wineTestName (for messages), wineSummaryName (the closing
# "NAME: N passed, N failed" line) and shots (a folder for screenshots, emptied here).

: "${wineTestName:?}" "${wineSummaryName:?}" "${shots:?}"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"
# This test's own X server only: never stop one that a calling script started.
PLUMEDA_XVFB_PID=

readonly kTitle="Plumeda Varez for KAVO4"
readonly kClientWidth="$PLUMEDA_PANEL_WIDTH"
readonly kClientHeight="$PLUMEDA_PANEL_HEIGHT"
readonly kPanelColour=303030

rm -rf "$shots"
mkdir -p "$shots"
# Screenshots are read with the screen reader of tests/xvfb.sh, built here unless one is given.
[ -x "${PLUMEDA_SCREEN_READER:-}" ] || plumeda_build_screen_reader "$shots/screen-reader"

startMs="$(date +%s%3N)"
since()
{
    local elapsed=$(($(date +%s%3N) - startMs))
    printf '%d.%03d s' $((elapsed / 1000)) $((elapsed % 1000))
}

say()
{
    echo "$wineTestName [$(since)]: $*"
}

# passed WHAT: a check that held.
checksPassed=0
passed()
{
    checksPassed=$((checksPassed + 1))
    say "ok: $*"
}

# The top-level windows that are shown, bottom to top (as X stacks them), for a failure to tell what
# was in front of the program.
showWindows()
{
    local id info
    echo "The windows shown, bottom to top:"
    while read -r id; do
        info="$(xwininfo -id "$id" 2>/dev/null)" || continue
        grep -q 'Map State: IsViewable' <<<"$info" || continue
        printf '    %s %s at %s,%s, %sx%s\n' "$id" "$(sed -n 's/^xwininfo: Window id: [^ ]* //p' <<<"$info")" \
            "$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")" "$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")" \
            "$(sed -n 's/^ *Width: *//p' <<<"$info")" "$(sed -n 's/^ *Height: *//p' <<<"$info")"
    done < <(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p')
}

appLog=""
fail()
{
    echo "$wineTestName FAILED [$(since)]: $*" >&2
    if [ -s "$appLog" ]; then
        echo "--- the program's output under Wine:" >&2
        tail -n 20 "$appLog" >&2
    fi
    if [ -n "${DISPLAY:-}" ]; then
        plumeda_read root save window "$shots/failure.ppm" 2>/dev/null || true
        echo "The window manager's active window: $(xdotool getactivewindow getwindowname 2>/dev/null || echo none)" >&2
        echo "The input focus: $(xdotool getwindowfocus getwindowname 2>/dev/null || echo none);" \
            "the pointer: $(xdotool getmouselocation 2>/dev/null || echo unknown)" >&2
        showWindows >&2
    fi
    echo "Screenshots: $shots" >&2
    echo "$wineSummaryName: $checksPassed passed, 1 failed"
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

# waitFor SECONDS COMMAND...: polls COMMAND (plumeda_poll) until it succeeds (status 0) or SECONDS
# have passed (status 1). The program ending in the meantime fails the test.
waitFor()
{
    local seconds="$1"
    shift
    plumeda_poll "$seconds" succeedsWhileProgramRuns "$@"
}

succeedsWhileProgramRuns()
{
    "$@" && return 0
    ! programEnded || fail "the program ended (exit status $programStatus) while waiting for: $*"
    return 1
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

# Wine's X window for the program is its client area (the window manager's frame is around it) and
# carries the window's title.
findWindow()
{
    geometry "^${kTitle}\$" window
}

# capture FILE X Y WIDTH HEIGHT: a screenshot of that area of the screen (a PPM).
capture()
{
    plumeda_read root save "$(plumeda_rect "$2" "$3" "$4" "$5")" "$1" 2>/dev/null
}

captureClient()
{
    capture "$1" "$window_x" "$window_y" "$kClientWidth" "$kClientHeight"
}

# pixel FILE X Y: the pixel's colour as rrggbb.
pixel()
{
    plumeda_read "$1" colour "$2" "$3"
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

# Two spots inside SUBMIT, away from its label and its outline: "X Y" each.
read -r submitX submitY submitWidth submitHeight <<<"${PLUMEDA_WIDGETS[submitButton]}"
readonly kSubmitSpots=("$((submitX + 5)) $((submitY + 12))" "$((submitX + submitWidth - 6)) $((submitY + submitHeight - 6))")
unset submitX submitY submitWidth submitHeight

# The panel is painted once the background shows at a spot with no widget (left of every label,
# between the preset box and CHANNEL SETTING), SUBMIT is drawn, and two screenshots in a row are the
# same: JUCE may paint the window in more than one go. The last paint is kept as $shots/panel.ppm.
lastPaint=""
panelPainted()
{
    local paint="$scratch/paint-$SECONDS-$RANDOM.ppm"
    findWindow && captureClient "$paint" || return 1
    # shellcheck disable=SC2086 # the spot is two numbers
    if [ "$(pixel "$paint" 8 70)" != "$kPanelColour" ] || [ "$(pixel "$paint" ${kSubmitSpots[0]})" = "$kPanelColour" ]; then
        return 1
    fi
    if [ -n "$lastPaint" ] && cmp -s "$paint" "$lastPaint"; then
        cp "$paint" "$shots/panel.ppm"
        return 0
    fi
    lastPaint="$paint"
    return 1
}

windowManagerReady()
{
    kill -0 "$windowManagerPid" 2>/dev/null && plumeda_has_window_manager
}

# startWineSession: the X server, the window manager and a fresh Wine prefix with no audio driver
# (the tests must not depend on the host's sound hardware; without one Wine lists no MIDI output, as
# Windows does with no MIDI device connected).
startWineSession()
{
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/plumeda-wine.XXXXXX")"
    appLog="$scratch/program.log"

    export WINEPREFIX="$scratch/prefix"
    export WINEARCH=win64
    export WINEDEBUG=-all
    # No Mono or Gecko installer prompts, and no menu entries written into the user's desktop.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

    plumeda_start_xvfb
    say "X server at $DISPLAY"

    # A window manager, as on any Windows desktop: without one, Wine waits about 10 s for one each
    # time it shows or hides a window (the first paint, the closing of a pop-up).
    openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    windowManagerPid=$!
    waitFor 20 windowManagerReady || { cat "$scratch/openbox.log" >&2; fail "the window manager (openbox) did not start within 20 s"; }

    # Creating the prefix takes a while; done here, it stays out of the program's start-up.
    timeout 300 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >"$scratch/prefix.log" 2>&1 ||
        { cat "$scratch/prefix.log" >&2; fail "could not create the Wine prefix $WINEPREFIX"; }
    # Wine's own start-up programs go on after that command; the program is started once they have
    # all ended, so that none of their windows comes to the front while the program is being tested.
    timeout 120 wineserver -w || fail "Wine's start-up programs in the new prefix did not end within 120 s"
    say "fresh Wine prefix ready"
}

# startProgram PROGRAM: starts PROGRAM (a Unix or a Windows path) under Wine in the background.
startProgram()
{
    programStatus=""
    wine "$1" >"$appLog" 2>&1 &
    appPid=$!
}

# expectWindowShown: the program's window, with the client area's size.
expectWindowShown()
{
    waitFor 120 findWindow || fail "no window titled \"$kTitle\" within 120 s"
    passed "a window titled \"$kTitle\" is shown"
    [ "$window_width" -eq "$kClientWidth" ] && [ "$window_height" -eq "$kClientHeight" ] ||
        fail "the client area is ${window_width}x${window_height}, not ${kClientWidth}x${kClientHeight}"
    passed "its client area is ${window_width}x${window_height}"
}

# expectPanelPainted: the panel painted, with its background at four spots that have no widget.
expectPanelPainted()
{
    waitFor 30 panelPainted || fail "the panel was not painted within 30 s (#$kPanelColour at (8,70), SUBMIT at (${kSubmitSpots[0]/ /,}), no change)"
    passed "the panel is painted"

    local panel="$shots/panel.ppm" spot x y colour
    for spot in "8 70" "310 240" "100 350" "24 300"; do
        read -r x y <<<"$spot"
        colour="$(pixel "$panel" "$x" "$y")"
        [ "$colour" = "$kPanelColour" ] || fail "the panel at ($x,$y) is #$colour, not #$kPanelColour"
    done
    passed "the panel's background is #$kPanelColour at 4 spots with no widget"
}

# expectQuitEndsProgram: a click on QUIT ends the program with exit status 0.
expectQuitEndsProgram()
{
    waitFor 20 windowActive || fail "the program's window did not become the active window within 20 s"
    # shellcheck disable=SC2046 # the centre is two numbers
    click $(plumeda_widget_centre quitButton)
    if ! plumeda_poll 30 programEnded; then
        captureClient "$shots/after-quit.ppm" || true
        fail "the program did not end within 30 s of a click on QUIT"
    fi
    [ "$programStatus" -eq 0 ] || fail "the program ended with exit status $programStatus after QUIT, not 0"
    passed "QUIT ends the program with exit status 0"
}

#!/usr/bin/env bash
# Starting and ending the program: with no display, by QUIT, by the window manager's close, with
# junk arguments, and two copies side by side.
# Usage: lifecycle.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# e2e_without_display COMMAND...: runs COMMAND with DISPLAY unset and no X server to reach. JUCE
# then tries ":0", where another test's Xvfb may be, so the command gets a network namespace (for
# the abstract sockets) and an empty socket folder of its own.
e2e_without_display()
{
    local isolate=(unshare --net --mount)
    [ "$(id -u)" -eq 0 ] || isolate+=(--user --map-root-user)
    "${isolate[@]}" sh -c 'mount -t tmpfs plumeda /tmp/.X11-unix && exec env -u DISPLAY -u WAYLAND_DISPLAY "$@"' sh "$@"
}

e2e_setup "$1"

e2e_step "no display"
xdpyinfo -display "$DISPLAY" >/dev/null || e2e_fail "xdpyinfo cannot reach this test's X server"
if e2e_without_display xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 \
    || e2e_without_display xdpyinfo -display :0 >/dev/null 2>&1; then
    e2e_fail "an X server can still be reached without a display"
fi
status=0
e2e_without_display timeout 30 "$E2E_APP" >"$E2E_TMP/no-display.out" 2>"$E2E_TMP/no-display.err" || status=$?
echo "   exit status $status; stderr: $(cat "$E2E_TMP/no-display.err")"
[ "$status" -ne 0 ] || e2e_fail "with no display the program exited with status 0"
[ "$status" -lt 124 ] || e2e_fail "with no display the program timed out or died of a signal (status $status)"
[ "$(wc -l <"$E2E_TMP/no-display.err")" -eq 1 ] || e2e_fail "with no display the program wrote other than one line to stderr"
grep -qi 'no display' "$E2E_TMP/no-display.err" || e2e_fail "with no display the program did not say so"

e2e_step "QUIT"
e2e_start_app
reference="$E2E_TMP/reference.ppm"
e2e_snap_settled "$reference"
e2e_geometry "$E2E_WIN"
referencePlace="$E2E_X,$E2E_Y,${E2E_W}x$E2E_H"
e2e_click_middle "$E2E_WIN" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$E2E_PID" 0 "QUIT"

e2e_step "the window manager's close"
e2e_start_app
xprop -id "$E2E_WIN" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW || e2e_fail "the window does not take WM_DELETE_WINDOW"
# openbox sends WM_DELETE_WINDOW to a window that takes it (and kills the client of one that does not).
wmctrl -i -c "$E2E_WIN"
e2e_expect_exit_status "$E2E_PID" 0 "close from openbox"

e2e_step "junk arguments"
e2e_start_app --foo bar -x ""
# Title and place are read once the panel looks as it did without arguments, when the program has
# long been past placing its window.
e2e_wait_for 10 "the panel with junk arguments to look as without" e2e_window_looks_like "$reference"
[ "$(xprop -id "$E2E_WIN" WM_NAME | sed -n 's/^[^=]* = "\(.*\)"$/\1/p')" = "$E2E_TITLE" ] || e2e_fail "with junk arguments the title changed"
e2e_geometry "$E2E_WIN"
[ "$E2E_X,$E2E_Y,${E2E_W}x$E2E_H" = "$referencePlace" ] || e2e_fail "with junk arguments the window is at $E2E_X,$E2E_Y,${E2E_W}x$E2E_H, expected $referencePlace"
e2e_click_middle "$E2E_WIN" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$E2E_PID" 0 "QUIT with junk arguments"

e2e_step "two copies side by side"
e2e_start_app
first="$E2E_PID" firstWin="$E2E_WIN"
# The first copy is moved aside before the second comes, centred as the first was. Not after: the
# first repaints as the second takes the focus, and JUCE, repainting after an idle spell, moves the
# window onto where it last knew it to be, undoing a move by openbox that it has not heard of yet.
e2e_move_and_wait "$firstWin" 100 200
e2e_start_app
second="$E2E_PID" secondWin="$E2E_WIN"
[ "$firstWin" != "$secondWin" ] || e2e_fail "the two copies share one window"
e2e_geometry "$firstWin"
firstRight=$((E2E_X + E2E_W))
e2e_geometry "$secondWin"
[ "$firstRight" -lt "$E2E_X" ] || e2e_fail "the two windows overlap"
e2e_click_middle "$secondWin" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$second" 0 "QUIT of the second copy"
# Whatever the second copy's end did to the first had reached it before the first answered input
# given after that end: a click that opens its preset box's menu, and one that closes it.
E2E_PID="$first" E2E_WIN="$firstWin"
xdotool windowactivate "$firstWin"
e2e_wait_for 10 "the first copy's window to be active" e2e_is_active "$firstWin"
e2e_open_box_menu $E2E_PRESET_BOX
e2e_dismiss_menu
e2e_has_exited "$first" && e2e_fail "QUIT of the second copy ended the first"
e2e_is_viewable "$firstWin" || e2e_fail "QUIT of the second copy closed the first one's window"
e2e_click_middle "$firstWin" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$first" 0 "QUIT of the first copy"

#!/usr/bin/env bash
# After the window is moved by the compositor, a pop-up opens under its box, whether opened with a
# click or a key, under weston and its Xwayland: weston moves the window's frame and sends the
# window no ConfigureNotify, from which alone JUCE learns where its window is.
# weston's x11 backend in an Xvfb of the test's own (tests/wayland/session.sh; its headless backend
# has no input): the window is dragged with Super and the left button, with input to that Xvfb; the
# program is driven through XTEST inside Xwayland and read back from there (tests/e2e/lib.sh).
# Usage: weston-popup-place.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wayland_setup "$1" weston

# weston in an Xvfb of its own, with Xwayland (session.sh), stopped with the test.
# shellcheck source=tests/wayland/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
e2e_stop_display()
{
    wayland_session_stop
}
wayland_session_start weston || e2e_fail "weston did not start"
OUTER="$WAYLAND_OUTER_DISPLAY"
e2e_watch_screen

# Input to the Xvfb reaches weston once the pointer has entered its output's window (it was there
# already when that window was mapped).
DISPLAY="$OUTER" xdotool mousemove 1279 799
DISPLAY="$OUTER" xdotool mousemove 512 384

wayland_start_app

# pointer_is_at X Y: whether Xwayland has its pointer there, as weston tells it once it has handed
# the pointer to one of its windows.
pointer_is_at()
{
    [ "$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | tr '\n' ' ')" = "$1 $2 " ]
}

# weston_pointer_to X Y: moves weston's pointer there, onto a window of the program; weston hands the
# pointer to the window under it on its next repaint, and only then does a press go to that window.
weston_pointer_to()
{
    wayland_pointer_move "$(($1 + 1))" "$2"
    wayland_pointer_move "$1" "$2"
    e2e_wait_for 10 "weston to hand the pointer to the window at $1,$2" pointer_is_at "$1" "$2"
}

# drag_window: drags the window with Super and the left button held, as weston moves a window, by
# 160 x 120 pixels while it stays on weston's 1024 x 768 output (weston places a new window anywhere
# on it), and waits until it has moved.
drag_window()
{
    local step dx=160 dy=120
    e2e_geometry "$E2E_WIN"
    local x=$((E2E_X + 8)) y=$((E2E_Y + 350)) before="$E2E_X,$E2E_Y"
    [ $((E2E_X + dx + E2E_WIDTH)) -le 1024 ] || dx=-160
    [ $((E2E_Y + dy + E2E_HEIGHT)) -le 768 ] || dy=-120
    weston_pointer_to "$x" "$y"
    DISPLAY="$OUTER" xdotool keydown super
    wayland_button press
    for step in 1 2 3 4 5 6 7 8 9 10; do
        wayland_pointer_move "$((x + dx * step / 10))" "$((y + dy * step / 10))"
    done
    wayland_button release
    DISPLAY="$OUTER" xdotool keyup super
    e2e_wait_for 10 "the window to be dragged away from $before" e2e_position_is_not "$E2E_WIN" "$before"
    e2e_geometry "$E2E_WIN"
    e2e_step "the window dragged from $before to $E2E_X,$E2E_Y"
}

popup_is_mapped_after()
{
    e2e_menu_mapped_after "$1" && e2e_is_viewable "$E2E_MENU"
}

# expect_popup_under_box WHAT: the open pop-up is right under the preset box; Escape closes it.
expect_popup_under_box()
{
    e2e_expect_menu_under "$1" $E2E_PRESET_BOX
    xdotool key Escape
    e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup
}

e2e_step "opened with a click"
drag_window
e2e_open_box_menu $E2E_PRESET_BOX
expect_popup_under_box "opened with a click"

e2e_step "opened with a key"
drag_window
events="$(wc -l <"$E2E_EVENTS")"
xdotool key space
e2e_wait_for 10 "the pop-up menu of the preset box to be shown" popup_is_mapped_after "$events"
expect_popup_under_box "opened with a key"

# QUIT clicked through weston, where the window is now.
read -r quitX quitY quitW quitH <<<"$E2E_QUIT_BUTTON"
e2e_geometry "$E2E_WIN"
weston_pointer_to "$((E2E_X + quitX + quitW / 2))" "$((E2E_Y + quitY + quitH / 2))"
wayland_click_here
e2e_expect_exit_status "$E2E_PID" 0 "QUIT"

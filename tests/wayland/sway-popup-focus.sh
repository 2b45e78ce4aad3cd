#!/usr/bin/env bash
# The keys reach the panel after an entry of a pop-up is picked, with the mouse or the keys, under
# sway (wlroots) and its Xwayland: a pop-up that takes the X focus leaves it on no window there once
# it closes, while sway still shows the window focused.
# sway's headless backend, with Xwayland started at once; X input through XTEST inside Xwayland,
# the screen read back from Xwayland (tests/e2e/lib.sh). sway refuses to run as root, so as root the
# test runs itself as the user nobody.
# Usage: sway-popup-focus.sh PROGRAM
if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY \
        HOME=/tmp bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wayland_setup "$1" sway

sway_display_is_up()
{
    [ -s "$E2E_TMP/display" ] && DISPLAY="$(cat "$E2E_TMP/display")" e2e_x_server_answers
}

mkdir -m 700 "$E2E_TMP/run"
cat >"$E2E_TMP/sway.conf" <<EOF
xwayland force
output HEADLESS-1 resolution 1280x800
exec sh -c 'echo \$DISPLAY >"$E2E_TMP/display.new" && mv "$E2E_TMP/display.new" "$E2E_TMP/display"'
EOF
XDG_RUNTIME_DIR="$E2E_TMP/run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$E2E_TMP/sway.conf" >"$E2E_TMP/sway.log" 2>&1 &
E2E_PIDS+=("$!")
e2e_wait_for 60 "sway and its Xwayland to start" sway_display_is_up
export DISPLAY
DISPLAY="$(cat "$E2E_TMP/display")"
e2e_step "sway $(sway --version | awk '{ print $3 }'), Xwayland on $DISPLAY"
e2e_watch_screen

# The X focus window as the X server has it (0 for None, 1 for PointerRoot).
x_focus()
{
    xdotool getwindowfocus -f 2>/dev/null || true
}

x_focus_is_on_window()
{
    [ "$(x_focus)" = "$E2E_WIN" ]
}

# expect_keys_after_pick HOW: after the pick, the X focus is back on the window and Tab moves the
# focus outline on to CH1.
expect_keys_after_pick()
{
    plumeda_poll 10 x_focus_is_on_window \
        || e2e_fail "after a pick with the $1 the X focus is on $(x_focus), not on the window ($E2E_WIN)"
    xdotool key Tab
}

wayland_start_app
e2e_wait_for 10 "the X focus on the window at start-up" x_focus_is_on_window

e2e_step "an entry picked with the mouse"
e2e_open_box_menu $E2E_PRESET_BOX
e2e_pick_menu_item 2 2
expect_keys_after_pick mouse
e2e_wait_for_panel 10 CH1 "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE

e2e_step "an entry picked with the keys"
xdotool key shift+Tab
e2e_wait_for_panel 10 PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
e2e_open_box_menu $E2E_PRESET_BOX
xdotool key Up Return
e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup
expect_keys_after_pick keys
e2e_wait_for_panel 10 CH1 "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO

e2e_click_middle "$E2E_WIN" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$E2E_PID" 0 "QUIT"

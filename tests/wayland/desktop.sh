#!/usr/bin/env bash
# The program as shipped on a Wayland desktop, through Xwayland, with the compositor as its window
# manager (tests/wayland/session.sh). One program start per check:
#   mutter, sway   the end-to-end tests' checks of the panel by keys and mouse: a list picked with
#                  the keys, pop-ups next to their boxes, and the end by the compositor's close with
#                  status 0.
#   sway-focus     the keys reach the panel again after a pick with the mouse from a pop-up.
#   sway-scale     with the desktop's scale 2 given to X11 programs (Xft.dpi 192 and XSETTINGS
#                  Gdk/WindowScalingFactor 2, and no _NET_WORKAREA on the root window), the window
#                  twice as large, and drawn so.
#   mutter-ping    a ping of the compositor's kind (_NET_WM_PING) answered.
# Usage: desktop.sh CHECK PROGRAM X11_PROBE (tests/e2e/x11_probe.c)
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
# shellcheck source=tests/wayland/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

check="$1"
compositor="${check%%-*}"
probe="${3:-}"
e2e_prepare "$2"

# lib.sh's pointer is the compositor's, and its display the compositor's Xwayland.
e2e_pointer_to()
{
    wayland_pointer_move "$1" "$2"
}

e2e_click_here()
{
    wayland_click_here
}

e2e_stop_display()
{
    wayland_session_stop
}

# Xwayland hears of the pointer only over X windows: parked on the desktop, it stays for X where it
# last was, where a pop-up may open under it, and a JUCE menu highlights what lies under the pointer
# (over a key's choice). So once the window is there, the pointer rests on its bottom left corner,
# where nothing reacts to it.
e2e_park_pointer()
{
    if [ -z "${E2E_WIN:-}" ]; then
        e2e_pointer_to 0 "$((E2E_SCREEN_HEIGHT - 1))"
        return
    fi
    local x y
    read -r x y < <(xwininfo -id "$E2E_WIN" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }')
    e2e_pointer_to "$((x + 4))" "$((y + E2E_HEIGHT - 4))"
}

wayland_session_start "$compositor" || e2e_fail "$compositor did not start"
e2e_watch_screen

# start_app: starts the program and waits until its window is managed, active and shows the whole
# start-up state (as e2e_start_app does under openbox); sets E2E_PID and E2E_WIN.
start_app()
{
    e2e_park_pointer
    E2E_STARTS=$((E2E_STARTS + 1))
    "$E2E_APP" 2>"$E2E_TMP/program-$E2E_STARTS.log" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    E2E_WIN=""
    e2e_wait_for 30 "the window of the program (pid $E2E_PID), managed by $compositor and painted" app_is_ready
    e2e_wait_for 10 "the window of the program to be active" e2e_is_active "$E2E_WIN"
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO
}

# The window is the one that asks for the system's title bar (the program first shows one without
# and replaces it), managed (WM_STATE Normal) and painted: its preset box shows text.
app_is_ready()
{
    local candidate decorations
    for candidate in $(xdotool search --all --onlyvisible --pid "$E2E_PID" --name "^$E2E_TITLE\$" 2>/dev/null || true); do
        read -r _ _ decorations _ < <(xprop -id "$candidate" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,) || continue
        [ "$((${decorations:-0}))" -ne 0 ] || continue
        xprop -id "$candidate" WM_STATE 2>/dev/null | grep -q 'window state: Normal' || continue
        e2e_snap "$candidate" "$E2E_TMP/ready.ppm" || continue
        [ "$(e2e_bright_pixels "$E2E_TMP/ready.ppm" $E2E_PRESET_BOX)" -gt 20 ] || continue
        E2E_WIN="$candidate"
        return 0
    done
    return 1
}

key()
{
    xdotool key "$@"
}

# expect_menu_next_to X Y W H: the open menu (E2E_MENU) is at least as wide as the box at that
# place, left aligned with it, right below it or right above it, as X11 places it.
expect_menu_next_to()
{
    local boxX boxY boxW boxH windowX windowY
    read -r boxX boxY boxW boxH <<<"$*"
    e2e_geometry "$E2E_WIN"
    windowX="$E2E_X" windowY="$E2E_Y"
    e2e_geometry "$E2E_MENU"
    if [ "$E2E_X" -ne "$((windowX + boxX))" ] || [ "$E2E_W" -lt "$boxW" ] \
        || { [ "$E2E_Y" -ne "$((windowY + boxY + boxH))" ] && [ "$((E2E_Y + E2E_H))" -ne "$((windowY + boxY))" ]; }; then
        e2e_fail "the pop-up is ${E2E_W}x$E2E_H at $E2E_X,$E2E_Y, not next to its box ${boxW}x$boxH at $((windowX + boxX)),$((windowY + boxY))"
    fi
    echo "   the pop-up is ${E2E_W}x$E2E_H at $E2E_X,$E2E_Y, next to its box"
}

# ---- mutter and sway: the panel

panel_by_keys_and_mouse()
{
    e2e_park_pointer
    e2e_step "the panel's colour and size"
    e2e_snap_settled "$E2E_TMP/start.ppm"
    seen="$(e2e_dominant_colour "$E2E_TMP/start.ppm" 0 0 "$E2E_WIDTH" "$E2E_HEIGHT")"
    [ "$seen" = 303030 ] || e2e_fail "the panel's most frequent colour is $seen, expected 303030"
    e2e_geometry "$E2E_WIN"
    [ "${E2E_W}x$E2E_H" = "${E2E_WIDTH}x$E2E_HEIGHT" ] || e2e_fail "the window is ${E2E_W}x$E2E_H, expected ${E2E_WIDTH}x$E2E_HEIGHT"

    e2e_step "the keys: the CD preset, CH1 by hand"
    key Down
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
    key Tab
    e2e_wait_for_panel 30 CH1 "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
    key Up
    e2e_wait_for_panel 30 CH1 CUSTOM PHONO CD/LINE CD/LINE CD/LINE

    e2e_step "PHONO picked with the keys from CH2's pop-up; the keys still reach the panel"
    key Tab
    e2e_wait_for_panel 30 CH2 CUSTOM PHONO CD/LINE CD/LINE CD/LINE
    e2e_open_list_by_key space
    expect_menu_next_to ${E2E_CHANNEL_BOXES[1]}
    # Each key once the list shows what the one before did, as a user reads it before the next.
    e2e_wait_for 10 "CH2's list to show CD/LINE highlighted" e2e_menu_highlights 2 2
    key Up
    e2e_wait_for 10 "CH2's list to show PHONO highlighted after Up" e2e_menu_highlights 1 2
    key Return
    e2e_wait_for 10 "the pop-up list to close" e2e_has_no_popup
    e2e_wait_for_panel 30 CH2 CUSTOM PHONO PHONO CD/LINE CD/LINE
    key Tab
    e2e_wait_for_panel 30 CH3 CUSTOM PHONO PHONO CD/LINE CD/LINE

    e2e_step "the preset box's and the port box's pop-ups opened with the mouse, next to their boxes"
    e2e_open_box_menu $E2E_PRESET_BOX
    expect_menu_next_to $E2E_PRESET_BOX
    key Escape
    e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup
    e2e_open_box_menu $E2E_PORT_BOX
    expect_menu_next_to $E2E_PORT_BOX
    key Escape
    e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup
}

# ---- sway: the keys after a pick with the mouse

keys_after_a_mouse_pick()
{
    e2e_step "the CD preset picked with the mouse from the preset box's pop-up"
    e2e_open_box_menu $E2E_PRESET_BOX
    e2e_pick_menu_item 2 2
    e2e_park_pointer
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE

    e2e_step "the keys reach the panel after the pick"
    key Tab
    e2e_wait_for_panel 30 CH1 "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
    key Up
    e2e_wait_for_panel 30 CH1 CUSTOM PHONO CD/LINE CD/LINE CD/LINE
}

# ---- mutter: the ping

ping_answered()
{
    e2e_step "a ping (_NET_WM_PING) answered"
    xprop -id "$E2E_WIN" WM_PROTOCOLS | grep -q _NET_WM_PING \
        || e2e_fail "the window does not offer _NET_WM_PING: $(xprop -id "$E2E_WIN" WM_PROTOCOLS)"
    [ -x "$probe" ] || e2e_fail "no probe at '$probe'"
    "$probe" ping "$E2E_WIN" 10 || e2e_fail "the window did not answer a ping within 10 s"
    echo "   the window answered"
}

# ---- sway: scale 2

# The desktop's scale as sway users give it to X11 programs: Xft.dpi in the root window's resources
# and an XSETTINGS daemon; sway's Xwayland root has no _NET_WORKAREA.
scale_two()
{
    e2e_step "scale 2 (Xft.dpi 192, XSETTINGS Gdk/WindowScalingFactor 2)"
    if xprop -root _NET_WORKAREA | grep -q ' = '; then
        e2e_fail "the root window has _NET_WORKAREA, which this check is meant to be without"
    fi
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192')"
    printf 'Gdk/WindowScalingFactor 2\nXft/DPI %d\n' $((192 * 1024)) >"$E2E_TMP/xsettingsd.conf"
    xsettingsd --config "$E2E_TMP/xsettingsd.conf" >"$E2E_TMP/xsettingsd.log" 2>&1 &
    E2E_PIDS+=("$!")
    e2e_wait_for 10 "the XSETTINGS daemon to own the screen's settings" xsettings_are_owned

    e2e_park_pointer
    "$E2E_APP" 2>"$E2E_TMP/program-scaled.log" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    e2e_wait_for 30 "the window of the program at scale 2 (pid $E2E_PID)" app_is_ready
    e2e_geometry "$E2E_WIN"
    [ "${E2E_W}x$E2E_H" = "$((2 * E2E_WIDTH))x$((2 * E2E_HEIGHT))" ] \
        || e2e_fail "at scale 2 the window is ${E2E_W}x$E2E_H device pixels, expected $((2 * E2E_WIDTH))x$((2 * E2E_HEIGHT))"
    echo "   the window is ${E2E_W}x$E2E_H"
    # Drawn at twice the size, not blown up: every other pixel of a screenshot is the panel as drawn
    # at scale 1, texts and focus outline read as there.
    e2e_snap()
    {
        plumeda_snap "$1" "$E2E_TMP/drawn.ppm" 2>/dev/null && convert "$E2E_TMP/drawn.ppm" -sample 50% "ppm:$2"
    }
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO
    key Down
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
}

xsettings_are_owned()
{
    "$probe" owned _XSETTINGS_S0
}

# ---- The compositor's close

close_by_compositor()
{
    case "$compositor" in
        mutter)
            # mutter's headless seat takes no input, so its close button cannot be clicked; this is
            # what the button does, asked of mutter as a pager or a taskbar asks it.
            e2e_step "mutter's close (_NET_CLOSE_WINDOW)"
            wmctrl -i -c "$E2E_WIN"
            ;;
        sway)
            # sway has no close button; its close is the kill command, bound to Mod+Shift+Q.
            e2e_step "sway's close (kill)"
            wayland_sway_command "[pid=$E2E_PID] kill" >/dev/null
            ;;
    esac
    e2e_expect_exit_status "$E2E_PID" 0 "closed by $compositor"
}

case "$check" in
    mutter | sway)
        start_app
        panel_by_keys_and_mouse
        close_by_compositor
        ;;
    sway-focus)
        start_app
        keys_after_a_mouse_pick
        ;;
    sway-scale) scale_two ;;
    mutter-ping)
        start_app
        ping_answered
        ;;
    *) e2e_fail "no check '$check'" ;;
esac

#!/usr/bin/env bash
# What the desktop asks of the window: an answer to the window manager's ping, and the desktop's
# scale as X11 desktops give it to their programs (GTK's window scale through XSETTINGS, Xft.dpi in
# the resource database), whether or not the root window has _NET_WORKAREA (the X servers of sway
# and KWin under Wayland have none).
# Usage: desktop.sh PROGRAM X11_PROBE
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

E2E_PROBE="$2"
[ -x "$E2E_PROBE" ] || e2e_fail "no probe at '$E2E_PROBE'"
e2e_setup "$1"

# e2e_scaled "X Y W H" FACTOR: the rectangle scaled.
e2e_scaled()
{
    local value scaled=()
    for value in $1; do
        scaled+=("$((value * $2))")
    done
    echo "${scaled[*]}"
}

# The program's framed window of that size (the first window start-up replaces has no title bar).
scaled_window_is_ready()
{
    local candidate top
    for candidate in $(xdotool search --all --onlyvisible --pid "$E2E_PID" --name "^$E2E_TITLE\$" 2>/dev/null || true); do
        top="$(xprop -id "$candidate" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = [0-9]*, [0-9]*, \([0-9]*\), [0-9]*$/\1/p')"
        if [ -n "$top" ] && [ "$top" -gt 0 ] && e2e_size_is "$candidate" "$1"; then
            E2E_WIN="$candidate"
            return 0
        fi
    done
    return 1
}

# The start-up state in one screenshot brought down to the panel's own size: the whole panel is
# drawn at the scale, where a window drawn at one scale and sized for another shows part of it.
scaled_panel_is_start_up()
{
    local image="$E2E_TMP/state.ppm"
    e2e_snap "$E2E_WIN" "$E2E_TMP/scaled.ppm" || return 1
    convert "$E2E_TMP/scaled.ppm" -resize "${E2E_WIDTH}x$E2E_HEIGHT!" "ppm:$image" || return 1
    [ "$(e2e_outlined_controls "$image" | tr '\n' ' ')" = "PRESET " ] || return 1
    [ "$(e2e_box_text "$image" $E2E_PRESET_BOX)" = "PLUMEDA SCRATCH VINYL MODE" ] || return 1
    [ "$(e2e_box_text "$image" ${E2E_CHANNEL_BOXES[3]})" = "PHONO" ]
}

# expect_scale WHAT FACTOR: the program started on the desktop as it is comes up at FACTOR times its
# size, drawn whole, with the preset box's pop-up right under the box; QUIT ends it.
expect_scale()
{
    local what="$1" factor="$2" box
    e2e_step "$what: scale $factor"
    e2e_park_pointer
    E2E_STARTS=$((E2E_STARTS + 1))
    "$E2E_APP" 2>"$E2E_TMP/program-$E2E_STARTS.log" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    e2e_wait_for 30 "a window of $((E2E_WIDTH * factor))x$((E2E_HEIGHT * factor)) ($what)" \
        scaled_window_is_ready "$((E2E_WIDTH * factor))x$((E2E_HEIGHT * factor))"
    plumeda_poll 30 scaled_panel_is_start_up \
        || e2e_fail "$what: the window brought down to ${E2E_WIDTH}x$E2E_HEIGHT shows $(e2e_describe_panel "$E2E_TMP/state.ppm")"

    # After an idle spell JUCE moves the window onto where it is (see idle.sh): at scale 2 that
    # is where it can say it is, one device pixel away when the window is at an odd one.
    e2e_idle_for 4
    box="$(e2e_scaled "$E2E_PRESET_BOX" "$factor")"
    e2e_open_box_menu $box
    e2e_expect_menu_under "$what" $box
    e2e_click "$E2E_WIN" $((8 * factor)) $((350 * factor))
    e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup

    e2e_click_middle "$E2E_WIN" $(e2e_scaled "$E2E_QUIT_BUTTON" "$factor")
    e2e_expect_exit_status "$E2E_PID" 0 "QUIT ($what)"
}

# Gdk/WindowScalingFactor through an XSETTINGS daemon of the test's own.
start_xsettings()
{
    echo "Gdk/WindowScalingFactor $1" >"$E2E_TMP/xsettingsd.conf"
    xsettingsd --config "$E2E_TMP/xsettingsd.conf" >"$E2E_TMP/xsettingsd.log" 2>&1 &
    XSETTINGS_PID=$!
    E2E_PIDS+=("$XSETTINGS_PID")
    e2e_wait_for 10 "the XSETTINGS daemon to own the screen's settings" "$E2E_PROBE" owned _XSETTINGS_S0
}

stop_xsettings()
{
    kill "$XSETTINGS_PID"
    wait "$XSETTINGS_PID" 2>/dev/null || true
    plumeda_poll 10 eval '! "$E2E_PROBE" owned _XSETTINGS_S0' || e2e_fail "the XSETTINGS daemon kept the settings"
}

e2e_step "ping"
e2e_start_app
"$E2E_PROBE" ping "$E2E_WIN" 10 || e2e_fail "the window did not answer the window manager's ping"
e2e_click_middle "$E2E_WIN" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$E2E_PID" 0 "QUIT"

xprop -root _NET_WORKAREA | grep -q ' = ' || e2e_fail "openbox gave the root window no _NET_WORKAREA"
start_xsettings 2
expect_scale "XSETTINGS, with _NET_WORKAREA" 2

# The root window as the X servers of sway and KWin have it; openbox does not set it again unless
# the screen or a panel changes.
xprop -root -remove _NET_WORKAREA
expect_scale "XSETTINGS, no _NET_WORKAREA" 2
stop_xsettings

xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
expect_scale "Xft.dpi 192, no _NET_WORKAREA" 2

#!/usr/bin/env bash
# The window under openbox: title, client area, place, and a size that neither the user nor a
# program can change, nor maximise. Each attempt is first made on an xmessage window, which openbox
# lets resize and maximise, so that an attempt that does nothing here is known to be a real one.
# Usage: window.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_setup "$1"
e2e_start_control
e2e_start_app
app="$E2E_WIN"
control="$E2E_CONTROL_WIN"
fixed="${E2E_WIDTH}x$E2E_HEIGHT"

e2e_step "title"
# WM_NAME is what the program sets; _NET_WM_VISIBLE_NAME is what openbox shows in the title bar.
for property in WM_NAME _NET_WM_VISIBLE_NAME; do
    seen="$(xprop -id "$app" "$property" | sed -n 's/^[^=]* = "\(.*\)"$/\1/p')"
    [ "$seen" = "$E2E_TITLE" ] || e2e_fail "$property is '$seen', expected '$E2E_TITLE'"
done

e2e_step "client area and place"
e2e_geometry "$app"
[ "${E2E_W}x$E2E_H" = "$fixed" ] || e2e_fail "client area ${E2E_W}x$E2E_H, expected $fixed"
e2e_frame_extents "$app"
# The program centres its client area on the screen; openbox puts the frame's top left corner
# (NorthWest gravity) where the client's was asked to be, so the client is off by the frame.
wanted="$(((E2E_SCREEN_WIDTH - E2E_WIDTH) / 2)),$(((E2E_SCREEN_HEIGHT - E2E_HEIGHT) / 2))"
placed="$((E2E_X - E2E_LEFT)),$((E2E_Y - E2E_TOP))"
[ "$placed" = "$wanted" ] || e2e_fail "frame placed at $placed, expected the centred $wanted"
echo "   client ${E2E_W}x$E2E_H at $E2E_X,$E2E_Y; frame extents $E2E_LEFT,$E2E_RIGHT,$E2E_TOP,$E2E_BOTTOM; frame at $placed on a ${E2E_SCREEN_WIDTH}x$E2E_SCREEN_HEIGHT screen"

e2e_step "size hints"
e2e_expect_fixed_size "$app" "at start-up"

e2e_step "size hints after the program repaints after an idle spell"
# After 3 idle seconds JUCE drops its paint buffer, and on the next repaint it moves the window
# onto itself, writing WM_NORMAL_HINTS again. A hover over QUIT makes that repaint.
e2e_spy_hint_writes "$app"
rewritten=false
for attempt in 1 2 3; do
    writes="$(e2e_hint_writes)"
    e2e_park_pointer
    e2e_wait_for 5 "3.5 idle seconds" e2e_clock_has_reached "$(($(plumeda_now_ms) + 3500))"
    xdotool mousemove --window "$app" $(plumeda_widget_centre quitButton)
    if plumeda_poll 3 e2e_hints_written_more_than "$writes"; then
        echo "   the program wrote WM_NORMAL_HINTS again on the repaint after idle spell $attempt"
        rewritten=true
        break
    fi
done
[ "$rewritten" = true ] || e2e_fail "the program never wrote WM_NORMAL_HINTS again after an idle spell"
# Once openbox has moved the window elsewhere it has also handled the hints and whatever the
# program asked of it with them (a move onto itself, say), and what it made of them shows.
e2e_move_and_wait "$app" 470 220
e2e_expect_fixed_size "$app" "after the repaint that follows an idle spell"

# Attempts on a window: each tries to make it 60 x 40 larger, or to maximise it.
resize_by_request()
{
    e2e_geometry "$1"
    xdotool windowsize "$1" "$((E2E_W + 60))" "$((E2E_H + 40))"
}

resize_by_window_manager()
{
    e2e_geometry "$1"
    wmctrl -i -r "$1" -e "0,-1,-1,$((E2E_W + 60)),$((E2E_H + 40))"
}

maximise_by_title_double_click()
{
    e2e_geometry "$1"
    e2e_frame_extents "$1"
    xdotool mousemove "$((E2E_X + E2E_W / 2))" "$((E2E_Y - E2E_TOP / 2))" click --repeat 2 --delay 80 1
}

maximise_by_window_manager()
{
    wmctrl -i -r "$1" -b add,maximized_vert,maximized_horz
}

e2e_step "resize attempts"
barrier=0
for attempt in resize_by_request resize_by_window_manager; do
    e2e_geometry "$control"
    before="${E2E_W}x$E2E_H"
    "$attempt" "$control"
    e2e_wait_for 10 "$attempt to resize the control window" e2e_size_is_not "$control" "$before"

    "$attempt" "$app"
    barrier=$((1 - barrier))
    e2e_move_and_wait "$app" "$((470 + 20 * barrier))" 220
    e2e_expect_fixed_size "$app" "after $attempt"
    echo "   $attempt: control window ${before} -> $(e2e_geometry "$control"; echo "${E2E_W}x$E2E_H"), program $fixed"
done

e2e_step "maximise"
actions="$(xprop -id "$app" _NET_WM_ALLOWED_ACTIONS)"
if grep -q MAXIMIZE <<<"$actions"; then
    e2e_fail "openbox offers to maximise the window: $actions"
fi
if grep -q _NET_WM_ACTION_RESIZE <<<"$actions"; then
    e2e_fail "openbox offers to resize the window: $actions"
fi
read -r flags functions decorations _ < <(xprop -id "$app" _MOTIF_WM_HINTS | sed -n 's/.* = //p' | tr -d ,)
[ $((flags & 0x3)) -eq 3 ] || e2e_fail "the Motif hints leave the functions or decorations to openbox (flags $flags)"
[ $((functions & 0x12)) -eq 0 ] || e2e_fail "the Motif hints allow resizing or maximising (functions $functions)"
[ $((decorations & 0x44)) -eq 0 ] || e2e_fail "the Motif hints ask for a maximise button or resize handles (decorations $decorations)"
for attempt in maximise_by_title_double_click maximise_by_window_manager; do
    e2e_geometry "$control"
    before="${E2E_W}x$E2E_H"
    "$attempt" "$control"
    e2e_wait_for 10 "$attempt to maximise the control window" e2e_is_maximised "$control"
    wmctrl -i -r "$control" -b remove,maximized_vert,maximized_horz
    e2e_wait_for 10 "the control window to be restored" e2e_size_is "$control" "$before"

    "$attempt" "$app"
    barrier=$((1 - barrier))
    e2e_move_and_wait "$app" "$((470 + 20 * barrier))" 220
    e2e_is_maximised "$app" && e2e_fail "$attempt maximised the window"
    e2e_expect_fixed_size "$app" "after $attempt"
    echo "   $attempt: control window maximised, program not"
done

e2e_step "QUIT"
e2e_click_middle "$app" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$E2E_PID" 0 "QUIT"

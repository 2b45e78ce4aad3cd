#!/usr/bin/env bash
# The setup panel as a user sees and uses it: its pixels, the preset and channel boxes through their
# pop-up menus, the port box and SUBMIT with no MIDI output devices (this machine has no ALSA
# sequencer, so the program lists none).
# Usage: panel.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_setup "$1"
# Another client's window, moved to show that openbox has handled what came before (see below).
e2e_start_control
e2e_start_app
# JUCE closes a pop-up menu at once when the program is not the active one.
xdotool windowactivate "$E2E_WIN"
e2e_wait_for 10 "the window to be active" e2e_is_active "$E2E_WIN"
# The start-up state is whole (e2e_start_app waited for it); this screenshot is the reference that
# later ones are compared with, so it is taken once two in a row look the same.
start="$E2E_TMP/start.ppm"
e2e_snap_settled "$start"

e2e_step "background"
seen="$(e2e_dominant_colour "$start" 0 0 "$E2E_WIDTH" "$E2E_HEIGHT")"
[ "$seen" = 303030 ] || e2e_fail "the panel's most frequent colour is $seen, expected 303030"
for point in "4 4" "315 4" "4 355" "315 355" "8 100" "120 312"; do
    seen="$(e2e_pixel "$start" $point)"
    [ "$seen" = 303030 ] || e2e_fail "the panel at ($point) is $seen, expected 303030"
done

e2e_step "labels"
while IFS='|' read -r text label; do
    rectangle="${PLUMEDA_WIDGETS[$label]}"
    bright="$(e2e_bright_pixels "$start" $rectangle)"
    [ "$bright" -ge 20 ] || e2e_fail "label '$text' at ($rectangle): $bright white-ish pixels, expected text"
    seen="$(e2e_text "$start" $rectangle)"
    [ "$seen" = "$text" ] || e2e_fail "label at ($rectangle) reads '$seen', expected '$text'"
    echo "   '$seen' at ($rectangle): $bright white-ish pixels"
done <<'EOF'
PRESET|presetLabel
CHANNEL SETTING|channelSettingLabel
CH1|ch1Label
CH2|ch2Label
CH3|ch3Label
CH4|ch4Label
KAVO4 MIDI PORT|midiPortLabel
EOF

e2e_step "SUBMIT's colour"
# 0xbbbbff drawn disabled (no port chosen) is blended with the panel: a blue-grey.
seen="$(e2e_dominant_colour "$start" $E2E_SUBMIT_BUTTON)"
read -r red green blue < <(printf '%d %d %d\n' "0x${seen:0:2}" "0x${seen:2:2}" "0x${seen:4:2}")
echo "   SUBMIT is filled with $seen"
[ "$blue" -ge $((red + 16)) ] && [ "$blue" -ge $((green + 16)) ] && [ "${red}" -le $((green + 8)) ] \
    && [ "$green" -le $((red + 8)) ] || e2e_fail "SUBMIT is filled with $seen, expected the hue of bbbbff"

e2e_step "start-up preset"
e2e_expect_box_texts "$start" "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO
seen="$(e2e_outlined_controls "$start" | tr '\n' ' ')"
[ "$seen" = "PRESET " ] || e2e_fail "at start-up the focus outline is on '$seen', expected PRESET alone"

e2e_step "a pop-up opened after an idle spell stays open"
# After 3 idle seconds JUCE drops its paint buffer; the repaint for the click makes a new one and
# moves the window onto itself (it writes WM_NORMAL_HINTS then, which shows it happened). The
# window manager's answer to that move must not close the menu the click opened.
# What proves the menu outlived that answer: openbox handles what it is sent in order, so once it
# has moved the control window it has also handled the hints written before; and the program
# handles its X events in order, so once the menu has moved its highlight for a key pressed after
# that, the program has also handled whatever openbox sent it before.
# menu_rows: sets ROW1 and ROW2 to the most frequent colours of the two rows of the open menu, from
# a new screenshot; the highlighted row is filled with another colour than the other.
menu_rows()
{
    e2e_snap "$E2E_MENU" "$E2E_TMP/menu-rows.ppm" || return 1
    ROW1="$(e2e_dominant_colour "$E2E_TMP/menu-rows.ppm" 0 0 "$E2E_W" "$((E2E_H / 2))")"
    ROW2="$(e2e_dominant_colour "$E2E_TMP/menu-rows.ppm" 0 "$((E2E_H / 2))" "$E2E_W" "$((E2E_H / 2))")"
}
menu_has_a_highlight()
{
    menu_rows && [ -n "$ROW1" ] && [ -n "$ROW2" ] && [ "$ROW1" != "$ROW2" ]
}
menu_rows_are()
{
    menu_rows && [ "$ROW1" = "$1" ] && [ "$ROW2" = "$2" ]
}
e2e_spy_hint_writes "$E2E_WIN"
exercised=false
for attempt in 1 2 3; do
    writes="$(e2e_hint_writes)"
    e2e_park_pointer
    e2e_wait_for 5 "3.5 idle seconds" e2e_clock_has_reached "$(($(plumeda_now_ms) + 3500))"
    e2e_open_box_menu $E2E_PRESET_BOX
    if plumeda_poll 3 e2e_hints_written_more_than "$writes"; then
        e2e_move_and_wait "$E2E_CONTROL_WIN" "$((attempt * 20))" 0
        e2e_geometry "$E2E_MENU"
        e2e_wait_for 10 "the menu to be drawn with one of its two rows highlighted" menu_has_a_highlight
        xdotool key Down
        e2e_wait_for 10 "the menu's highlight to move to the other row on the Down key" menu_rows_are "$ROW2" "$ROW1"
        e2e_wait_for 2 "one more second with the menu open" e2e_clock_has_reached "$(($(plumeda_now_ms) + 1000))"
        e2e_is_viewable "$E2E_MENU" || e2e_fail "the pop-up menu opened after the idle spell closed by itself"
        echo "   the menu stayed open through the new paint buffer after idle spell $attempt"
        exercised=true
    fi
    e2e_dismiss_menu
    [ "$exercised" = false ] || break
done
[ "$exercised" = true ] || e2e_fail "no click after an idle spell made a new paint buffer, so this checked nothing"

e2e_step "pick the CD preset"
e2e_open_box_menu $E2E_PRESET_BOX
e2e_pick_menu_item 2 2
e2e_park_pointer
e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE

e2e_step "change CH2 by hand"
e2e_open_box_menu ${E2E_CHANNEL_BOXES[1]}
e2e_pick_menu_item 1 2
e2e_park_pointer
e2e_wait_for_panel 30 CH2 CUSTOM CD/LINE PHONO CD/LINE CD/LINE

e2e_step "pick the vinyl preset again"
e2e_open_box_menu $E2E_PRESET_BOX
e2e_pick_menu_item 1 2
e2e_park_pointer
e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO
# Back to the start-up state: the same pixels as then, not only the same words.
boxes_look_as_at_start()
{
    local box
    e2e_snap "$E2E_WIN" "$E2E_TMP/boxes.ppm" || return 1
    for box in "$E2E_PRESET_BOX" "${E2E_CHANNEL_BOXES[@]}"; do
        e2e_same_pixels "$start" "$E2E_TMP/boxes.ppm" $box || return 1
    done
}
e2e_wait_for 10 "the preset and channel boxes to look as at start-up" boxes_look_as_at_start

e2e_step "port box pop-up"
seen="$(e2e_box_text "$start" $E2E_PORT_BOX)"
[ -z "$seen" ] || e2e_fail "the port box shows '$seen' with no MIDI output devices, expected nothing"
e2e_open_box_menu $E2E_PORT_BOX
e2e_geometry "$E2E_MENU"
# Mapped is not painted: the menu is read until it shows the words, each time from a new screenshot.
menu_reads()
{
    e2e_snap "$E2E_MENU" "$E2E_TMP/menu.ppm" || return 1
    seen="$(e2e_text "$E2E_TMP/menu.ppm" 0 0 "$E2E_W" "$E2E_H")"
    [ "$seen" = "$1" ]
}
seen=""
plumeda_poll 10 menu_reads "(No MIDI output devices)" \
    || e2e_fail "the port box's pop-up reads '$seen' after 10 s, expected '(No MIDI output devices)'"
echo "   the pop-up (${E2E_W}x$E2E_H) reads '$seen'"
e2e_dismiss_menu

e2e_step "click the disabled SUBMIT"
e2e_click_middle "$E2E_WIN" $E2E_SUBMIT_BUTTON
# X input is handled in order: once the preset box's menu has opened, the SUBMIT click has been
# handled too, and an alert it raised would be open and modal.
e2e_open_box_menu $E2E_PRESET_BOX
windows="$(xdotool search --onlyvisible --pid "$E2E_PID" | sort | tr '\n' ' ')"
expected="$(printf '%s\n' "$E2E_WIN" "$E2E_MENU" | sort | tr '\n' ' ')"
[ "$windows" = "$expected" ] || e2e_fail "after the SUBMIT click the program shows windows $windows, expected only $expected"
if xdotool search --all --onlyvisible --pid "$E2E_PID" --name '^(Error|Succeed)$' >/dev/null 2>&1; then
    e2e_fail "SUBMIT raised an alert with no port chosen"
fi
e2e_dismiss_menu
e2e_has_exited "$E2E_PID" && e2e_fail "the program ended after the SUBMIT click"

e2e_step "QUIT"
e2e_click_middle "$E2E_WIN" $E2E_QUIT_BUTTON
e2e_expect_exit_status "$E2E_PID" 0 "QUIT"

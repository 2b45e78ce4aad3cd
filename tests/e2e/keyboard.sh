#!/usr/bin/env bash
# The panel by the keyboard alone, with real X key events and no click at all: the first key
# reaches PRESET, Down applies the CD preset, a channel changed by keys shows CUSTOM, a list opened
# by a key closes with Escape unchanged, Tab wraps past the disabled SUBMIT (this machine has no
# MIDI output ports), and QUIT pressed by a key ends the program with status 0. Where the focus is
# shows by the light blue outline of the focused control.
# Usage: keyboard.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The panel's controls in reading order: "name|x y width height".
controls=(
    "PRESET|$E2E_PRESET_BOX"
    "CH1|${E2E_CHANNEL_BOXES[0]}"
    "CH2|${E2E_CHANNEL_BOXES[1]}"
    "CH3|${E2E_CHANNEL_BOXES[2]}"
    "CH4|${E2E_CHANNEL_BOXES[3]}"
    "PORT|$E2E_PORT_BOX"
    "QUIT|$E2E_QUIT_BUTTON"
    "SUBMIT|$E2E_SUBMIT_BUTTON"
)

# outlined_controls IMAGE: prints the names of the controls drawn with the focus outline: light
# blue on the second row of the middle of their top edge, where an unfocused control has its face.
outlined_controls()
{
    local entry name x y w colour red green blue
    for entry in "${controls[@]}"; do
        name="${entry%%|*}"
        read -r x y w _ <<<"${entry#*|}"
        colour="$(e2e_pixel "$1" "$((x + w / 2))" "$((y + 1))")"
        read -r red green blue < <(printf '%d %d %d\n' "0x${colour:0:2}" "0x${colour:2:2}" "0x${colour:4:2}")
        if [ "$blue" -ge 224 ] && [ "$green" -ge 176 ] && [ "$red" -le 144 ]; then
            echo "$name"
        fi
    done
}

focus_is()
{
    e2e_snap "$E2E_WIN" "$E2E_TMP/focus.png" || return 1
    [ "$(outlined_controls "$E2E_TMP/focus.png" | tr '\n' ' ')" = "$1 " ]
}

expect_focus()
{
    if ! e2e_poll 10 focus_is "$1"; then
        e2e_fail "gave up after 10 s waiting for the focus outline on $1 alone; outlined: $(outlined_controls "$E2E_TMP/focus.png" | tr '\n' ' ')"
    fi
    echo "   the focus is on $1"
}

key()
{
    xdotool key "$@"
}

# open_list_by_key KEY: the key opens the focused box's pop-up list; sets E2E_MENU.
open_list_by_key()
{
    local events
    events="$(wc -l <"$E2E_EVENTS")"
    key "$1"
    e2e_wait_for 10 "the pop-up list to open on $1" e2e_menu_mapped_after "$events"
    e2e_wait_for 10 "the pop-up list to be shown" e2e_is_viewable "$E2E_MENU"
}

e2e_setup "$1"
e2e_start_app
# The window manager makes the new window the active one; the test does not.
e2e_wait_for 10 "the window to be active" e2e_is_active "$E2E_WIN"

e2e_step "the first key reaches PRESET"
expect_focus PRESET
key Down
e2e_wait_for 10 "the preset box to show the CD preset" e2e_preset_text_is "PLUMEDA SCRATCH CD MODE"
e2e_expect_box_texts "$E2E_TMP/state.png" "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE

e2e_step "Tab to CH2, Space opens its list, Up and Return pick PHONO"
key Tab
expect_focus CH1
key Tab
expect_focus CH2
open_list_by_key space
key Up
key Return
e2e_wait_for 10 "the pop-up list to close" e2e_has_no_popup
e2e_wait_for 10 "the preset box to show CUSTOM" e2e_preset_text_is CUSTOM
e2e_expect_box_texts "$E2E_TMP/state.png" CUSTOM CD/LINE PHONO CD/LINE CD/LINE
expect_focus CH2

e2e_step "Up on CH3 changes it at once"
key Tab
expect_focus CH3
key Up
box_shows_phono()
{
    e2e_snap "$E2E_WIN" "$E2E_TMP/state.png" && [ "$(e2e_box_text "$E2E_TMP/state.png" ${E2E_CHANNEL_BOXES[2]})" = PHONO ]
}
e2e_wait_for 10 "CH3 to show PHONO" box_shows_phono
e2e_expect_box_texts "$E2E_TMP/state.png" CUSTOM CD/LINE PHONO PHONO CD/LINE

e2e_step "Return opens CH4's list, Escape closes it unchanged"
key Tab
expect_focus CH4
open_list_by_key Return
key Up
key Escape
e2e_wait_for 10 "the pop-up list to close" e2e_has_no_popup
expect_focus CH4
e2e_expect_box_texts "$E2E_TMP/focus.png" CUSTOM CD/LINE PHONO PHONO CD/LINE

e2e_step "Tab wraps past the disabled SUBMIT, Shift+Tab back"
key Tab
expect_focus PORT
key Tab
expect_focus QUIT
key Tab
expect_focus PRESET
key shift+Tab
expect_focus QUIT

e2e_step "Space on QUIT"
key space
e2e_expect_exit_status "$E2E_PID" 0 "QUIT by the keyboard"

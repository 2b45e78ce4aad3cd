#!/usr/bin/env bash
# The panel by the keyboard alone, with real X key events and no click at all: the first key
# reaches PRESET, Down applies the CD preset, a channel changed by keys shows CUSTOM, a list opened
# by a key closes with Escape unchanged, Tab wraps past the disabled SUBMIT (this machine has no
# MIDI output ports), and QUIT pressed by a key ends the program with status 0. Where the focus is
# shows by the light blue outline of the focused control.
# Usage: keyboard.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

key()
{
    xdotool key "$@"
}

e2e_setup "$1"
# The window manager makes the new window the active one, and the window gives the keyboard focus
# to PRESET; the test does neither (e2e_start_app waits for both).
e2e_start_app

e2e_step "the first key reaches PRESET"
key Down
e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE

e2e_step "Tab to CH2, Space opens its list, Up and Return pick PHONO"
key Tab
e2e_wait_for_panel 30 CH1 "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
key Tab
e2e_wait_for_panel 30 CH2 "PLUMEDA SCRATCH CD MODE" CD/LINE CD/LINE CD/LINE CD/LINE
e2e_open_list_by_key space
key Up
key Return
e2e_wait_for 10 "the pop-up list to close" e2e_has_no_popup
e2e_wait_for_panel 30 CH2 CUSTOM CD/LINE PHONO CD/LINE CD/LINE

e2e_step "Up on CH3 changes it at once"
key Tab
e2e_wait_for_panel 30 CH3 CUSTOM CD/LINE PHONO CD/LINE CD/LINE
key Up
e2e_wait_for_panel 30 CH3 CUSTOM CD/LINE PHONO PHONO CD/LINE

e2e_step "Return opens CH4's list, Escape closes it unchanged"
key Tab
e2e_wait_for_panel 30 CH4 CUSTOM CD/LINE PHONO PHONO CD/LINE
e2e_open_list_by_key Return
key Up
key Escape
e2e_wait_for 10 "the pop-up list to close" e2e_has_no_popup
e2e_wait_for_panel 30 CH4 CUSTOM CD/LINE PHONO PHONO CD/LINE

# A pick that Escape made all the same would have reached the boxes before the keys below moved the
# focus on: each step shows the boxes unchanged with the focus where the keys put it.
e2e_step "Tab wraps past the disabled SUBMIT, Shift+Tab back"
key Tab
e2e_wait_for_panel 30 PORT CUSTOM CD/LINE PHONO PHONO CD/LINE
key Tab
e2e_wait_for_panel 30 QUIT CUSTOM CD/LINE PHONO PHONO CD/LINE
key Tab
e2e_wait_for_panel 30 PRESET CUSTOM CD/LINE PHONO PHONO CD/LINE
key shift+Tab
e2e_wait_for_panel 30 QUIT CUSTOM CD/LINE PHONO PHONO CD/LINE

e2e_step "Space on QUIT"
key space
e2e_expect_exit_status "$E2E_PID" 0 "QUIT by the keyboard"

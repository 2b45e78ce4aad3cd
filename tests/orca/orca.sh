#!/usr/bin/env bash
# What the Orca screen reader says as a user goes through the panel by keys. First a stock GTK
# window, which Orca must read, proves the session (so that silence from the program is the
# program's); then the program, whose every box Orca must name by its label, role and choice.
# Usage: orca.sh PROGRAM
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/orca/session.sh
source "$here/session.sh"
orca_isolate "${BASH_SOURCE[0]}" "$@"
# shellcheck source=tests/e2e/lib.sh
source "$here/../e2e/lib.sh"

orca_log()
{
    echo "   $*"
}

orca_fail()
{
    e2e_fail "$@"
}

orca_poll()
{
    plumeda_poll "$@"
}

orca_test_exit()
{
    local status=$?
    [ "$status" -eq 0 ] || orca_describe_failure >&2
    (exit "$status")
    e2e_cleanup
}

active_window_is()
{
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]
}

key()
{
    xdotool key "$1"
}

e2e_setup "$1"
trap orca_test_exit EXIT
orca_session_start "$E2E_TMP/orca"

e2e_step "a GTK window proves the session"
/usr/bin/python3 "$here/gtk_window.py" >"$E2E_TMP/gtk-window.log" 2>&1 &
gtkPid=$!
E2E_PIDS+=("$gtkPid")
orca_hear 60 "at the GTK window's start" "Orca check frame.|Preset combo box.|Alpha." "Orca check frame|Preset Alpha combo box Alpha."
key Down
orca_hear 60 "after Down in the GTK window" "Bravo." "Preset Bravo combo box Bravo.|Bravo."
key Tab
orca_hear 60 "after Tab in the GTK window" "tab |Quit push button." "tab|Quit button."
key space
e2e_expect_exit_status "$gtkPid" 0 "the GTK window closed by its Quit button"
orca_mark

# Orca 43 hears keys only from the toolkit, over AT-SPI; Orca 48 on X11 watches the keyboard
# itself (libatspi's X11 device). A window whose toolkit tells Orca nothing shows which: Orca 48
# echoes its keys, Orca 43 says nothing (what it would say, it says before what the program's
# start brings, where it would fail the test).
e2e_step "keys in a GTK window with its bridge to AT-SPI switched off"
NO_AT_BRIDGE=1 /usr/bin/python3 "$here/gtk_window.py" >"$E2E_TMP/gtk-window-unbridged.log" 2>&1 &
gtkPid=$!
E2E_PIDS+=("$gtkPid")
e2e_wait_for 30 "the GTK window to be active" active_window_is "Orca check"
key Tab
orca_hear 60 "after Tab in the GTK window without its bridge" "" "tab"
key space
orca_hear 60 "after Space in the GTK window without its bridge" "" "space"
e2e_expect_exit_status "$gtkPid" 0 "the GTK window without its bridge closed by its Quit button"

e2e_step "the program"
e2e_start_app
orca_hear_program_start 60

e2e_step "CH4's list by keys"
key space
orca_hear 60 "after Space on CH4" "space |menu menu|CD/LINE checked." "space|menu menu|CD/LINE checked."
key Down
orca_hear 60 "after Down in CH4's list" "PHONO." "$E2E_TITLE frame|menu menu|PHONO."
key Return
orca_hear 60 "after Return in CH4's list" "return |PHONO.|CH4 combo box collapsed" "$E2E_TITLE frame|return|CH4 combo box PHONO.|PHONO.|CH4 combo box collapsed"
e2e_wait_for 30 "the pop-up list to close" e2e_has_no_popup
e2e_wait_for_panel 30 CH4 CUSTOM CD/LINE CD/LINE CD/LINE PHONO

e2e_step "Down on CH4"
key Down
orca_hear 60 "after Down on CH4" "CD/LINE." "CD/LINE."
e2e_wait_for_panel 30 CH4 CUSTOM CD/LINE CD/LINE CD/LINE CD/LINE

# This machine has no MIDI output: the port box shows nothing (Orca 48 then reads its name for its
# choice) and SUBMIT is disabled.
e2e_step "the port box, QUIT, and round past the disabled SUBMIT"
key Tab
orca_hear 60 "after Tab to the port box" "tab |KAVO4 MIDI PORT combo box." "tab|KAVO4 MIDI PORT combo box KAVO4 MIDI PORT."
key Tab
orca_hear 60 "after Tab to QUIT" "tab |QUIT push button." "tab|QUIT button."
key Tab
orca_hear 60 "after Tab past the disabled SUBMIT" "tab |PRESET combo box.|CUSTOM." "tab|PRESET combo box CUSTOM."

e2e_step "QUIT by keys"
key shift+Tab
orca_hear 60 "after Shift+Tab to QUIT" "left shift |QUIT push button." "left shift|QUIT button."
key space
e2e_expect_exit_status "$E2E_PID" 0 "QUIT by the keyboard"

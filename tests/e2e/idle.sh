#!/usr/bin/env bash
# The panel after idle spells, when the program sleeps: its window's frame timer is stopped and
# JUCE has released the paint buffer (3 s after the last paint). A single key after a long idle spell
# must still be drawn whole, and a lone click on QUIT, with nothing sent after it, must still end the
# program: an X event that another Xlib call read into Xlib's queue must not wait there for more X
# traffic. Nothing reaches the program's X connection but the input under test: screenshots and
# queries of the window are other clients' traffic, which the X server does not pass on to it, and
# the end of the program is read from /proc.
# Usage: idle.sh PROGRAM
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_setup "$1"
e2e_start_app

e2e_step "a single key after a long idle spell is drawn whole"
# key|focus|preset|CH1|CH2|CH3|CH4 that the key leads to from the row before.
while IFS='|' read -r -u 3 key focus preset ch1 ch2 ch3 ch4; do
    e2e_snap_settled "$E2E_TMP/settled.ppm"
    e2e_idle_for 10
    xdotool key "$key"
    e2e_wait_for_panel 30 "$focus" "$preset" "$ch1" "$ch2" "$ch3" "$ch4"
done 3<<'EOF'
Down|PRESET|PLUMEDA SCRATCH CD MODE|CD/LINE|CD/LINE|CD/LINE|CD/LINE
Tab|CH1|PLUMEDA SCRATCH CD MODE|CD/LINE|CD/LINE|CD/LINE|CD/LINE
Up|CH1|CUSTOM|PHONO|CD/LINE|CD/LINE|CD/LINE
EOF

e2e_step "a lone click on QUIT after an idle spell"
# The pointer arrives on QUIT and presses at once. After the idle spell the hover repaint makes a new
# paint buffer and moves the window onto itself, reading the X connection on the way; a click that
# such a read took into Xlib's queue would have nothing after it to bring it out.
e2e_geometry "$E2E_WIN"
read -r x y w h <<<"$E2E_QUIT_BUTTON"
quitX=$((E2E_X + x + w / 2)) quitY=$((E2E_Y + y + h / 2))
e2e_snap_settled "$E2E_TMP/settled.ppm"
e2e_idle_for 4
xdotool mousemove "$quitX" "$quitY" click 1
e2e_expect_exit_status "$E2E_PID" 0 "a lone click on QUIT"

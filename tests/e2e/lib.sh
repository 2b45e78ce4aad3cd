# Sourced by the end-to-end tests: the shipped program under a private X server and openbox, driven
# by real X input (xdotool, wmctrl) and read back from the X server (xprop, xwininfo, screenshots
# with the screen reader of tests/xvfb.sh, text with tesseract). Every wait polls a condition and has
# a deadline. Screenshots are the screen reader's PPM files, which ImageMagick reads too.

set -Eeuo pipefail
trap 'e2e_fail "line $LINENO of ${BASH_SOURCE[0]##*/} failed: $BASH_COMMAND"' ERR

e2e_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tests/xvfb.sh
source "$e2e_root/tests/xvfb.sh"

readonly E2E_TITLE="Plumeda Varez for KAVO4"
readonly E2E_WIDTH="$PLUMEDA_PANEL_WIDTH"
readonly E2E_HEIGHT="$PLUMEDA_PANEL_HEIGHT"

# Places on the panel, in client coordinates: "x y width height" (from tests/panel-geometry.txt).
readonly E2E_PRESET_BOX="${PLUMEDA_WIDGETS[presetBox]}"
readonly E2E_CHANNEL_BOXES=("${PLUMEDA_WIDGETS[ch1Box]}" "${PLUMEDA_WIDGETS[ch2Box]}" "${PLUMEDA_WIDGETS[ch3Box]}" "${PLUMEDA_WIDGETS[ch4Box]}")
readonly E2E_PORT_BOX="${PLUMEDA_WIDGETS[midiPortBox]}"
readonly E2E_QUIT_BUTTON="${PLUMEDA_WIDGETS[quitButton]}"
readonly E2E_SUBMIT_BUTTON="${PLUMEDA_WIDGETS[submitButton]}"

E2E_PIDS=()
E2E_TMP=""
E2E_STARTS=0

e2e_step()
{
    echo "-- $*"
}

e2e_fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# e2e_wait_for SECONDS DESCRIPTION COMMAND...: as plumeda_poll (tests/xvfb.sh), but fails the test
# when time is up.
e2e_wait_for()
{
    local seconds="$1" what="$2"
    shift 2
    plumeda_poll "$seconds" "$@" || e2e_fail "gave up after $seconds s waiting for $what"
}

e2e_cleanup()
{
    local status=$?
    local pid
    # Whoever reads the output may be gone; the processes below must be stopped all the same.
    trap '' PIPE

    if [ "$status" -ne 0 ] && [ -n "${DISPLAY:-}" ]; then
        echo "Windows on $DISPLAY when the test failed:" >&2
        xwininfo -root -tree 2>/dev/null | grep -E '^ +0x' | grep -v '(has no name)' >&2 || true
        for log in "$E2E_TMP"/*.log; do
            [ -s "$log" ] && { echo "== $(basename "$log")" >&2; cat "$log" >&2; }
        done
    fi

    for pid in "${E2E_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${E2E_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    e2e_stop_display
    [ -n "$E2E_TMP" ] && [ -z "${E2E_KEEP:-}" ] && rm -rf "$E2E_TMP"
    exit "$status"
}

# e2e_setup PROGRAM: checks the tools, then starts a private Xvfb and openbox for this test.
e2e_setup()
{
    e2e_prepare "$1"
    e2e_start_x_server

    # The Debian default configuration, and nothing of the user's: openbox's own files go here.
    XDG_CONFIG_HOME="$E2E_TMP/config" XDG_CACHE_HOME="$E2E_TMP/cache" XDG_DATA_HOME="$E2E_TMP/data" \
        openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$E2E_TMP/openbox.log" 2>&1 &
    E2E_WM_PID=$!
    E2E_PIDS+=("$E2E_WM_PID")
    e2e_wait_for 20 "openbox to manage the screen" plumeda_has_window_manager

    e2e_watch_screen
}

# e2e_prepare PROGRAM: checks the program and the tools, and makes the test's folder, removed with
# all the test started when it ends (e2e_cleanup).
e2e_prepare()
{
    E2E_APP="$1"
    [ -x "$E2E_APP" ] || e2e_fail "no program at '$E2E_APP'"

    local tool
    for tool in Xvfb openbox xdotool wmctrl xev xprop xwininfo xdpyinfo xmessage convert compare tesseract unshare stdbuf timeout; do
        command -v "$tool" >/dev/null || e2e_fail "'$tool' is missing; linux/test.sh installs what these tests need"
    done
    [ -x "${PLUMEDA_SCREEN_READER:-}" ] || e2e_fail "no screen reader: PLUMEDA_SCREEN_READER names the build's plumeda_screen_reader (CTest sets it)"

    E2E_TMP="$(mktemp -d)"
    trap e2e_cleanup EXIT
}

# e2e_watch_screen: the screen's size, and every window mapped on it, pop-up menus included, however
# briefly they are shown (in $E2E_EVENTS).
e2e_watch_screen()
{
    read -r E2E_SCREEN_WIDTH E2E_SCREEN_HEIGHT < <(xdotool getdisplaygeometry)
    E2E_EVENTS="$E2E_TMP/root-events.txt"
    stdbuf -oL xev -root -event substructure -event property >"$E2E_EVENTS" 2>&1 &
    E2E_PIDS+=("$!")
    e2e_wait_for 10 "xev to watch the screen" e2e_events_are_watched
}

# e2e_start_x_server: a private Xvfb, once it answers. It must not reset when its last client
# leaves (after that first answer, say), as it refuses connections while it does.
e2e_start_x_server()
{
    plumeda_start_xvfb -noreset
    e2e_wait_for 10 "the X server on $DISPLAY to answer" e2e_x_server_answers
    e2e_step "X server $DISPLAY"
}

# e2e_stop_display: stops the X server e2e_setup started; a test run on another display (one of a
# Wayland compositor's, say) gives its own.
e2e_stop_display()
{
    plumeda_stop_xvfb
}

e2e_x_server_answers()
{
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}

e2e_events_are_watched()
{
    xprop -root -f _PLUMEDA_E2E_PING 8s -set _PLUMEDA_E2E_PING ping
    grep -q _PLUMEDA_E2E_PING "$E2E_EVENTS"
}

# e2e_start_app [ARGS...]: starts the program, with the pointer away from where its window comes,
# and waits until the window is managed, active and shows the whole start-up state: the vinyl preset,
# PHONO on all four channels and the focus outline on PRESET alone; sets E2E_PID and E2E_WIN.
e2e_start_app()
{
    e2e_park_pointer
    E2E_STARTS=$((E2E_STARTS + 1))
    "$E2E_APP" "$@" 2>"$E2E_TMP/program-$E2E_STARTS.log" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    E2E_WIN=""
    e2e_wait_for 30 "the window of the program (pid $E2E_PID)" e2e_app_is_ready "$E2E_PID"
    # The window manager makes a new window the active one, and the window hands the keyboard focus
    # to PRESET. The preset box has its text from the start, but the channel boxes get theirs one
    # notification later, so a painted preset box says nothing about them.
    e2e_wait_for 10 "the window of the program (pid $E2E_PID) to be active" e2e_is_active "$E2E_WIN"
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO
}

# The window is the one with the native title bar, managed by openbox (plumeda_framed_window), and
# painted: its preset box shows text.
e2e_app_is_ready()
{
    local window
    window="$(plumeda_framed_window "$1" "$E2E_TITLE")" || return 1
    e2e_snap "$window" "$E2E_TMP/ready.ppm" || return 1
    [ "$(e2e_bright_pixels "$E2E_TMP/ready.ppm" $E2E_PRESET_BOX)" -gt 20 ] || return 1
    E2E_WIN="$window"
}

# e2e_start_control: an xmessage window at the top left, which openbox may resize and maximise; it
# shows that an attempt really does something under this window manager. Sets E2E_CONTROL_WIN.
e2e_start_control()
{
    local pid window
    xmessage -geometry 300x120+0+0 "control window" >"$E2E_TMP/xmessage.log" 2>&1 &
    pid=$!
    E2E_PIDS+=("$pid")
    plumeda_poll 20 e2e_control_is_ready && return 0
    # What is known of the window: whether it was made, mapped, and reparented by openbox.
    e2e_has_exited "$pid" && echo "xmessage has ended" >&2
    e2e_has_exited "$E2E_WM_PID" && echo "openbox has ended" >&2
    for window in $(xdotool search --all --class xmessage 2>/dev/null || true); do
        echo "xmessage's window $window:" >&2
        xwininfo -id "$window" | grep -E 'Map State|Absolute upper-left' >&2 || true
        xwininfo -id "$window" -tree | grep -E 'Root window id|Parent window id' >&2 || true
        xprop -id "$window" _NET_FRAME_EXTENTS WM_STATE >&2 || true
    done
    e2e_fail "gave up after 20 s waiting for the control window to be shown and framed by openbox"
}

e2e_control_is_ready()
{
    E2E_CONTROL_WIN="$(xdotool search --all --onlyvisible --class xmessage 2>/dev/null | sed -n 1p)" || return 1
    [ -n "$E2E_CONTROL_WIN" ] && xprop -id "$E2E_CONTROL_WIN" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = '
}

e2e_has_exited()
{
    local state
    state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)"
    [ -z "$state" ] || [ "$state" = Z ]
}

# e2e_wait_exit PID: waits for the process to end and sets E2E_STATUS to its exit status.
e2e_wait_exit()
{
    local pid="$1" kept=() p
    e2e_wait_for 20 "process $pid to exit" e2e_has_exited "$pid"
    E2E_STATUS=0
    wait "$pid" || E2E_STATUS=$?
    for p in "${E2E_PIDS[@]}"; do
        [ "$p" = "$pid" ] || kept+=("$p")
    done
    E2E_PIDS=("${kept[@]}")
}

e2e_expect_exit_status()
{
    local pid="$1" expected="$2" what="$3"
    e2e_wait_exit "$pid"
    [ "$E2E_STATUS" -eq "$expected" ] || e2e_fail "$what: exit status $E2E_STATUS, expected $expected"
    e2e_step "$what: exit status $E2E_STATUS"
}

# ---- Window properties

# e2e_geometry WINDOW: sets E2E_X E2E_Y (absolute, of the client area) E2E_W E2E_H.
e2e_geometry()
{
    local info
    info="$(xwininfo -id "$1")" || e2e_fail "no window $1"
    E2E_X="$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")"
    E2E_Y="$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")"
    E2E_W="$(awk '/Width:/ { print $2 }' <<<"$info")"
    E2E_H="$(awk '/Height:/ { print $2 }' <<<"$info")"
}

# e2e_size_hint WINDOW minimum|maximum: prints "WxH" from WM_NORMAL_HINTS, or nothing.
e2e_size_hint()
{
    xprop -id "$1" WM_NORMAL_HINTS | sed -n "s/.*program specified $2 size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p"
}

e2e_expect_fixed_size()
{
    local window="$1" when="$2" minimum maximum
    e2e_geometry "$window"
    [ "${E2E_W}x$E2E_H" = "${E2E_WIDTH}x$E2E_HEIGHT" ] || e2e_fail "$when: client area ${E2E_W}x$E2E_H, expected ${E2E_WIDTH}x$E2E_HEIGHT"
    minimum="$(e2e_size_hint "$window" minimum)"
    maximum="$(e2e_size_hint "$window" maximum)"
    [ "$minimum" = "${E2E_WIDTH}x$E2E_HEIGHT" ] && [ "$maximum" = "${E2E_WIDTH}x$E2E_HEIGHT" ] \
        || e2e_fail "$when: WM_NORMAL_HINTS minimum '${minimum}', maximum '${maximum}', expected both ${E2E_WIDTH}x$E2E_HEIGHT"
}

# e2e_frame_extents WINDOW: sets E2E_LEFT E2E_RIGHT E2E_TOP E2E_BOTTOM from _NET_FRAME_EXTENTS.
e2e_frame_extents()
{
    local extents
    extents="$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')"
    [ -n "$extents" ] || e2e_fail "window $1 has no _NET_FRAME_EXTENTS"
    IFS=, read -r E2E_LEFT E2E_RIGHT E2E_TOP E2E_BOTTOM <<<"$extents"
}

e2e_is_active()
{
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

e2e_is_maximised()
{
    xprop -id "$1" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED'
}

e2e_size_is()
{
    e2e_geometry "$1"
    [ "${E2E_W}x$E2E_H" = "$2" ]
}

e2e_size_is_not()
{
    e2e_geometry "$1"
    [ "${E2E_W}x$E2E_H" != "$2" ]
}

e2e_position_is_not()
{
    e2e_geometry "$1"
    [ "$E2E_X,$E2E_Y" != "$2" ]
}

# e2e_move_and_wait WINDOW X Y: moves the window through openbox and waits until it has moved. As
# openbox handles requests in order, this also means every earlier request has been handled.
e2e_move_and_wait()
{
    local window="$1" before
    e2e_geometry "$window"
    before="$E2E_X,$E2E_Y"
    wmctrl -i -r "$window" -e "0,$2,$3,-1,-1"
    e2e_wait_for 10 "window $window to move to $2,$3" e2e_position_is_not "$window" "$before"
}

# ---- Pixels and text

# e2e_snap WINDOW IMAGE: a screenshot of the window (tests/xvfb.sh); a screenshot that fails is one
# that shows nothing yet.
e2e_snap()
{
    plumeda_snap "$1" "$2" 2>/dev/null
}

# e2e_park_pointer: moves the pointer to the bottom left corner of the screen, away from the windows
# the tests place, so that no hover highlight is in a screenshot.
e2e_park_pointer()
{
    e2e_pointer_to 0 "$((E2E_SCREEN_HEIGHT - 1))"
}

e2e_crop()
{
    plumeda_rect "$@"
}

# e2e_pixel IMAGE X Y: prints the pixel's colour as RRGGBB.
e2e_pixel()
{
    local colour
    colour="$(plumeda_read "$1" colour "$2" "$3")" && echo "${colour^^}"
}

# e2e_dominant_colour IMAGE X Y W H: prints the most frequent colour of the rectangle as RRGGBB.
e2e_dominant_colour()
{
    local colour
    colour="$(plumeda_read "$1" common "$(plumeda_rect "$2" "$3" "$4" "$5")")" && echo "${colour^^}"
}

# e2e_bright_pixels IMAGE X Y W H: prints how many pixels of the rectangle are white-ish (text).
e2e_bright_pixels()
{
    plumeda_read "$1" bright "$(plumeda_rect "$2" "$3" "$4" "$5")" 70
}

# e2e_text_at IMAGE RECT: prints the line of light-on-dark text in the rectangle (WxH+X+Y).
e2e_text_at()
{
    plumeda_read "$1" save "$2" "$E2E_TMP/text.ppm" && plumeda_texts "$E2E_TMP/ocr" "$E2E_TMP/text.ppm"
}

# e2e_text IMAGE X Y W H: prints the line of light-on-dark text in the rectangle, read by OCR.
e2e_text()
{
    e2e_text_at "$1" "$(plumeda_rect "$2" "$3" "$4" "$5")"
}

# e2e_box_text IMAGE X Y W H: the text a combo box at that place shows, without its arrow.
e2e_box_text()
{
    e2e_text_at "$1" "$(plumeda_box_text_rect "$2" "$3" "$4" "$5")"
}

# e2e_same_pixels IMAGE_A IMAGE_B X Y W H: whether the rectangle looks the same in both images (as
# plumeda_same_pixels judges).
e2e_same_pixels()
{
    local crop
    crop="$(plumeda_rect "$3" "$4" "$5" "$6")"
    plumeda_read "$1" save "$crop" "$E2E_TMP/same-a.ppm" && plumeda_read "$2" save "$crop" "$E2E_TMP/same-b.ppm" \
        && plumeda_same_pixels "$E2E_TMP/same-a.ppm" "$E2E_TMP/same-b.ppm"
}

# e2e_window_looks_like IMAGE: whether a new screenshot of the window looks the same as IMAGE.
e2e_window_looks_like()
{
    e2e_snap "$E2E_WIN" "$E2E_TMP/now.ppm" && e2e_same_pixels "$1" "$E2E_TMP/now.ppm" 0 0 "$E2E_WIDTH" "$E2E_HEIGHT"
}

# e2e_snap_settled IMAGE: a screenshot of the window once two in a row look the same.
e2e_snap_settled()
{
    e2e_snap "$E2E_WIN" "$1"
    e2e_wait_for 10 "the window to stop changing" e2e_still_looks_like "$1"
}

e2e_still_looks_like()
{
    e2e_window_looks_like "$1" || { mv "$E2E_TMP/now.ppm" "$1" && return 1; }
}

# e2e_expect_box_texts IMAGE PRESET CH1 CH2 CH3 CH4: what the preset and channel boxes show in a
# screenshot already known to hold a whole state (e2e_wait_for_panel has seen it).
e2e_expect_box_texts()
{
    local image="$1" expected="$2" seen channel
    seen="$(e2e_box_text "$image" $E2E_PRESET_BOX)"
    [ "$seen" = "$expected" ] || e2e_fail "the preset box shows '$seen', expected '$expected'"
    shift 2
    for channel in 0 1 2 3; do
        seen="$(e2e_box_text "$image" ${E2E_CHANNEL_BOXES[$channel]})"
        [ "$seen" = "$1" ] || e2e_fail "the CH$((channel + 1)) box shows '$seen', expected '$1'"
        shift
    done
}

# The panel's controls in reading order: "name|x y width height".
E2E_CONTROLS=()
for e2e_control in "${PLUMEDA_FOCUS_CONTROLS[@]}"; do
    E2E_CONTROLS+=("$e2e_control|${PLUMEDA_WIDGETS[${PLUMEDA_CONTROL_WIDGETS[$e2e_control]}]}")
done
unset e2e_control
readonly E2E_CONTROLS

# e2e_outlined_controls IMAGE: prints the names of the controls drawn with the focus outline, one a
# line (as plumeda_outlined_in finds them).
e2e_outlined_controls()
{
    local colours
    # An unreadable screenshot shows no outline.
    colours="$(plumeda_read "$1" "${PLUMEDA_OUTLINE_POINTS[@]}" 2>/dev/null)" || return 0
    # shellcheck disable=SC2086 # one colour a word
    plumeda_outlined_in $colours | tr ' ' '\n' | grep . || true
}

# The texts e2e_panel_is reads, in its order: the preset box, then the channel boxes.
readonly E2E_TEXT_BOXES=("$E2E_PRESET_BOX" "${E2E_CHANNEL_BOXES[@]}")

# e2e_box_texts IMAGE: prints the texts of E2E_TEXT_BOXES in the screenshot, one a line, from one read
# of it and one OCR of the boxes not seen before.
e2e_box_texts()
{
    local operations=() images=() i
    for i in "${!E2E_TEXT_BOXES[@]}"; do
        # shellcheck disable=SC2086 # the box is four numbers
        operations+=(save "$(plumeda_box_text_rect ${E2E_TEXT_BOXES[$i]})" "$E2E_TMP/box-$i.ppm")
        images+=("$E2E_TMP/box-$i.ppm")
    done
    plumeda_read "$1" "${operations[@]}" && plumeda_texts "$E2E_TMP/ocr" "${images[@]}"
}

# e2e_panel_is FOCUS PRESET CH1 CH2 CH3 CH4: whether one new screenshot of the window (left in
# $E2E_TMP/state.ppm) shows the focus outline on control FOCUS alone and those texts in the preset
# and channel boxes. Each box changes in its own repaint (the channel boxes a notification after
# the preset box, or the other way round), so one of them showing its new text says nothing of the
# others.
e2e_panel_is()
{
    local image="$E2E_TMP/state.ppm" focus="$1" expected
    shift
    e2e_snap "$E2E_WIN" "$image" || return 1
    [ "$(e2e_outlined_controls "$image" | tr '\n' ' ')" = "$focus " ] || return 1
    expected="$(printf '%s\n' "$@")"
    [ "$(e2e_box_texts "$image")" = "$expected" ]
}

# e2e_describe_panel IMAGE: what the screenshot shows of the focus and the preset and channel boxes.
e2e_describe_panel()
{
    local channel
    printf 'outlined: %s; ' "$(e2e_outlined_controls "$1" | tr '\n' ' ')"
    printf "preset '%s'" "$(e2e_box_text "$1" $E2E_PRESET_BOX)"
    for channel in 0 1 2 3; do
        printf ", CH%d '%s'" "$((channel + 1))" "$(e2e_box_text "$1" ${E2E_CHANNEL_BOXES[$channel]})"
    done
}

# e2e_wait_for_panel SECONDS FOCUS PRESET CH1 CH2 CH3 CH4: waits until the window shows that whole
# state in one screenshot (as e2e_panel_is); fails with what the last screenshot showed.
e2e_wait_for_panel()
{
    local seconds="$1" image="$E2E_TMP/state.ppm" seen
    shift
    if plumeda_poll "$seconds" e2e_panel_is "$@"; then
        echo "   the panel shows the focus on $1, '$2', $3 $4 $5 $6"
        return 0
    fi
    seen="$(e2e_describe_panel "$image" || true)"
    e2e_fail "gave up after $seconds s waiting for the focus outline on $1 alone, the preset box showing '$2' and the channel boxes $3 $4 $5 $6; the last screenshot showed $seen"
}

# ---- Input

# The pointer: every move and click of the tests goes through e2e_pointer_to and e2e_click_here, which
# a test on another desktop can give its own input path.

# e2e_pointer_to X Y: moves the pointer to the screen's X Y.
e2e_pointer_to()
{
    xdotool mousemove "$1" "$2"
}

# e2e_click_here: a left click where the pointer is.
e2e_click_here()
{
    xdotool click 1
}

# e2e_click WINDOW X Y: a real left click at the window's client coordinates.
e2e_click()
{
    e2e_geometry "$1"
    e2e_pointer_to "$((E2E_X + $2))" "$((E2E_Y + $3))"
    e2e_click_here
}

# e2e_click_middle WINDOW X Y W H: a real left click in the middle of the rectangle.
e2e_click_middle()
{
    e2e_click "$1" "$(($2 + $4 / 2))" "$(($3 + $5 / 2))"
}

e2e_popups_of()
{
    xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -vx "$2" || true
}

# e2e_menu_mapped_after LINE: whether an override-redirect window (a pop-up menu) was mapped after
# that line of the screen's events; sets E2E_MENU to the first such window.
e2e_menu_mapped_after()
{
    local window
    window="$(tail -n "+$(($1 + 1))" "$E2E_EVENTS" \
        | sed -n 's/^ *event 0x[0-9a-f]*, window \(0x[0-9a-f]*\), override YES$/\1/p' | sed -n 1p)"
    [ -n "$window" ] || return 1
    E2E_MENU="$(printf '%d' "$window")"
}

e2e_is_viewable()
{
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

e2e_has_no_popup()
{
    [ -z "$(e2e_popups_of "$E2E_PID" "$E2E_WIN")" ]
}

e2e_clock_has_reached()
{
    [ "$(plumeda_now_ms)" -ge "$1" ]
}

# e2e_idle_for SECONDS: sends nothing to the X server for that long.
e2e_idle_for()
{
    e2e_wait_for "$(($1 + 5))" "$1 idle seconds" e2e_clock_has_reached "$(($(plumeda_now_ms) + $1 * 1000))"
}

# e2e_spy_hint_writes WINDOW: from now on counts each time WM_NORMAL_HINTS of WINDOW is written
# (JUCE writes it when it moves the window onto itself after an idle spell); waits for the first
# report, the current hints.
e2e_spy_hint_writes()
{
    E2E_HINT_WRITES="$E2E_TMP/hint-writes.txt"
    xprop -spy -id "$1" WM_NORMAL_HINTS >"$E2E_HINT_WRITES" 2>&1 &
    E2E_PIDS+=("$!")
    e2e_wait_for 10 "xprop to report the current hints" e2e_hints_written_more_than 0
}

e2e_hint_writes()
{
    grep -c WM_NORMAL_HINTS "$E2E_HINT_WRITES"
}

e2e_hints_written_more_than()
{
    [ "$(e2e_hint_writes)" -gt "$1" ]
}

# e2e_open_box_menu X Y W H: clicks the combo box at that place once, waits until its pop-up menu
# is open and past its first 250 ms, in which JUCE ignores clicks (300 ms from when it was seen
# mapped, which is after the program made it), and checks it is still open; sets E2E_MENU. A menu
# that closed by itself is reported with what the screen saw since the click: the frames' moves,
# the active window, the maps and unmaps.
e2e_open_box_menu()
{
    local events seen
    events="$(wc -l <"$E2E_EVENTS")"
    e2e_click_middle "$E2E_WIN" "$@"
    e2e_wait_for 10 "the pop-up menu of the box at $1,$2 to be shown" e2e_menu_mapped_after "$events"
    seen="$(plumeda_now_ms)"
    e2e_wait_for 2 "the pop-up menu's first 250 ms to pass" e2e_clock_has_reached "$((seen + 300))"
    e2e_is_viewable "$E2E_MENU" && return 0
    echo "The screen's events since the click on the box (the program's window is $(printf '0x%x' "$E2E_WIN"), its menu $(printf '0x%x' "$E2E_MENU")):" >&2
    tail -n "+$((events + 1))" "$E2E_EVENTS" >&2
    e2e_fail "the pop-up menu of the box at $1,$2 closed by itself right after it was shown"
}

# e2e_open_list_by_key KEY: the key opens the focused box's pop-up list; sets E2E_MENU.
e2e_open_list_by_key()
{
    local events
    events="$(wc -l <"$E2E_EVENTS")"
    xdotool key "$1"
    e2e_wait_for 10 "the pop-up list to open on $1" e2e_menu_mapped_after "$events"
    e2e_wait_for 10 "the pop-up list to be shown" e2e_is_viewable "$E2E_MENU"
}

# e2e_pick_menu_item ITEM COUNT: points at item ITEM (from 1) of the open menu of COUNT items, all of
# the same height, and once the menu shows it highlighted, as a user would see it before clicking,
# clicks it and waits until the menu has closed.
e2e_pick_menu_item()
{
    e2e_geometry "$E2E_MENU"
    e2e_pointer_to "$((E2E_X + E2E_W / 2))" "$((E2E_Y + E2E_H * (2 * $1 - 1) / (2 * $2)))"
    e2e_wait_for 10 "item $1 of the pop-up menu to be highlighted under the pointer" e2e_menu_highlights "$1" "$2"
    e2e_click_here
    e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup
}

# e2e_menu_highlights ITEM COUNT: whether a new screenshot of the open menu (of E2E_W x E2E_H) shows
# item ITEM filled with another colour than all the others, which share one.
e2e_menu_highlights()
{
    local image="$E2E_TMP/menu-items.png" item colour highlight="" others=""
    e2e_snap "$E2E_MENU" "$image" || return 1
    for ((item = 1; item <= $2; item++)); do
        colour="$(e2e_dominant_colour "$image" 0 "$((E2E_H * (item - 1) / $2))" "$E2E_W" "$((E2E_H / $2))")"
        if [ "$item" -eq "$1" ]; then
            highlight="$colour"
        elif [ -z "$others" ]; then
            others="$colour"
        else
            [ "$colour" = "$others" ] || return 1
        fi
    done
    [ -n "$highlight" ] && [ -n "$others" ] && [ "$highlight" != "$others" ]
}

# e2e_expect_menu_under WHAT X Y W H: the open menu's top left corner is the bottom left one of the
# box at that place of the window (2 pixels either way, as a scaled window rounds).
e2e_expect_menu_under()
{
    local what="$1" boxX="$2" boxY="$3" boxH="$5"
    e2e_geometry "$E2E_WIN"
    boxX=$((E2E_X + boxX))
    boxY=$((E2E_Y + boxY + boxH))
    e2e_geometry "$E2E_MENU"
    echo "   the pop-up is at $E2E_X,$E2E_Y; the box's bottom left corner at $boxX,$boxY"
    [ $((E2E_X - boxX)) -le 2 ] && [ $((boxX - E2E_X)) -le 2 ] && [ $((E2E_Y - boxY)) -le 2 ] && [ $((boxY - E2E_Y)) -le 2 ] \
        || e2e_fail "$what: the pop-up is at $E2E_X,$E2E_Y, not under its box ($boxX,$boxY)"
}

# e2e_dismiss_menu: clicks the panel's background outside the open menu and waits until it closes.
e2e_dismiss_menu()
{
    e2e_click "$E2E_WIN" 8 350
    e2e_wait_for 10 "the pop-up menu to close" e2e_has_no_popup
}

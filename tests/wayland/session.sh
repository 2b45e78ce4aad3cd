# Sourced by the Wayland tests: a Wayland compositor of its own, headless, with Xwayland, for X11
# programs to run in as they do on a Wayland desktop.
#
#   wayland_session_start mutter|sway|weston
#       starts the compositor and its Xwayland, waits until Xwayland answers and the compositor
#       manages its screen (1024 x 768), and exports DISPLAY (and XAUTHORITY) for it.
#   wayland_session_stop
#       stops the compositor, its Xwayland and all they started.
#   wayland_pointer_move X Y, wayland_click X Y, wayland_click_here, wayland_button press|release
#       the compositor's own pointer, in screen coordinates (Xwayland's root), as a mouse moves it:
#       the compositor sees each motion and click and hands it to Xwayland.
#
# How each compositor runs, and where its input comes from:
# - mutter: `mutter --wayland --headless --virtual-monitor`, on a session bus of its own (it needs
#   one). Its seat has no devices; input is given inside Xwayland (XTEST), which mutter does not see.
# - sway: the headless backend, with no input devices (WLR_BACKENDS=headless,
#   WLR_LIBINPUT_NO_DEVICES=1). sway refuses to run as root, so root runs it as the system user
#   plumeda-wayland, made when missing. Its seat has no pointer, so the pointer is a virtual one
#   (zwlr_virtual_pointer_v1, our client tests/wayland/virtual_pointer.c, built by CMake, its path in
#   PLUMEDA_VIRTUAL_POINTER); keys are given inside Xwayland.
# - weston: its x11 backend, in a private Xvfb: weston's headless backend has no input at all, while
#   this one takes the Xvfb's pointer and keyboard over its output window, so weston moves and clicks
#   as with a real mouse.
# Input given inside Xwayland goes to the X input focus, which the compositor sets: a key reaches the
# program only where the compositor gave it the focus.

wayland_session_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tests/xvfb.sh
source "$wayland_session_root/tests/xvfb.sh"

readonly WAYLAND_SCREEN_WIDTH=1024
readonly WAYLAND_SCREEN_HEIGHT=768
readonly WAYLAND_USER=plumeda-wayland

WAYLAND_COMPOSITOR=""
WAYLAND_SESSION_PID=""
WAYLAND_DIR=""
WAYLAND_OUTER_DISPLAY=""
WAYLAND_OUTPUT_WINDOW=""
WAYLAND_SESSION_SOCKET=""

wayland_session_fail()
{
    echo "wayland session: $*" >&2
    [ -z "$WAYLAND_DIR" ] || [ ! -s "$WAYLAND_DIR/compositor.log" ] \
        || { echo "== the compositor's log" >&2; tail -n 40 "$WAYLAND_DIR/compositor.log" >&2; }
    return 1
}

wayland_session_start()
{
    WAYLAND_COMPOSITOR="$1"
    WAYLAND_DIR="$(mktemp -d)"
    chmod 755 "$WAYLAND_DIR"
    mkdir -m 700 "$WAYLAND_DIR/runtime"
    unset WAYLAND_DISPLAY
    case "$WAYLAND_COMPOSITOR" in
        mutter) wayland_start_mutter ;;
        sway) wayland_start_sway ;;
        weston) wayland_start_weston ;;
        *) wayland_session_fail "no compositor '$WAYLAND_COMPOSITOR' (mutter, sway, weston)" || return ;;
    esac
    # A loaded machine has taken more than 30 s.
    plumeda_poll 60 wayland_display_is_known \
        || wayland_session_fail "$WAYLAND_COMPOSITOR did not start Xwayland within 60 s" || return
    export DISPLAY
    DISPLAY="$(cat "$WAYLAND_DIR/display")"
    WAYLAND_SESSION_SOCKET="$(cd "$WAYLAND_DIR/runtime" && compgen -G 'wayland-[0-9]' | sed -n 1p)" || true
    plumeda_poll 60 wayland_session_answers \
        || wayland_session_fail "Xwayland $DISPLAY of $WAYLAND_COMPOSITOR did not answer, or nothing manages its screen, within 60 s" || return
    case "$WAYLAND_COMPOSITOR" in
        sway) wayland_start_virtual_pointer || return ;;
        weston) plumeda_poll 10 wayland_weston_output_is_known \
            || wayland_session_fail "no output window of weston in Xvfb $WAYLAND_OUTER_DISPLAY" || return ;;
    esac
    echo "-- $WAYLAND_COMPOSITOR ($(wayland_compositor_version)) with Xwayland on $DISPLAY"
}

wayland_compositor_version()
{
    case "$WAYLAND_COMPOSITOR" in
        mutter) mutter --version | sed -n 1p ;;
        sway) sway --version ;;
        weston) weston --version ;;
    esac
}

# The session runs in a process group of its own (setsid), which wayland_session_stop ends whole.
wayland_start_mutter()
{
    XDG_RUNTIME_DIR="$WAYLAND_DIR/runtime" XDG_CONFIG_HOME="$WAYLAND_DIR/config" \
        XDG_DATA_HOME="$WAYLAND_DIR/data" XDG_CACHE_HOME="$WAYLAND_DIR/cache" \
        setsid dbus-run-session -- mutter --wayland --headless --virtual-monitor \
        "${WAYLAND_SCREEN_WIDTH}x$WAYLAND_SCREEN_HEIGHT" >"$WAYLAND_DIR/compositor.log" 2>&1 &
    WAYLAND_SESSION_PID=$!
}

# sway runs as another user when this is root; it lets this user into its Xwayland, which takes
# only its own user's clients, and writes the X display's name for us (`exec`).
wayland_start_sway()
{
    local as=()
    if [ "$(id -u)" -eq 0 ]; then
        id -u "$WAYLAND_USER" >/dev/null 2>&1 \
            || useradd --system --user-group --no-create-home --home-dir /nonexistent \
                --shell /usr/sbin/nologin "$WAYLAND_USER"
        chown "$WAYLAND_USER:" "$WAYLAND_DIR/runtime"
        as=(setpriv --reuid="$WAYLAND_USER" --regid="$WAYLAND_USER" --clear-groups)
    fi
    cat >"$WAYLAND_DIR/sway.config" <<EOF
output HEADLESS-1 resolution ${WAYLAND_SCREEN_WIDTH}x$WAYLAND_SCREEN_HEIGHT position 0 0
xwayland force
exec sh -c 'xhost +si:localuser:$(id -un) && printenv DISPLAY >"\$0.new" && mv "\$0.new" "\$0"' "$WAYLAND_DIR/runtime/display"
EOF
    setsid "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$WAYLAND_DIR/runtime" \
        XDG_RUNTIME_DIR="$WAYLAND_DIR/runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
        sway --config "$WAYLAND_DIR/sway.config" >"$WAYLAND_DIR/compositor.log" 2>&1 &
    WAYLAND_SESSION_PID=$!
}

# weston, in an Xvfb of its own, which it takes input from. It starts Xwayland when the first X
# client comes, and names its display in its log at once.
wayland_start_weston()
{
    local xvfbDisplay="${DISPLAY:-}"
    plumeda_start_xvfb -noreset || return
    WAYLAND_OUTER_DISPLAY="$DISPLAY"
    DISPLAY="$xvfbDisplay"
    cat >"$WAYLAND_DIR/weston.ini" <<EOF
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff102030
EOF
    XDG_RUNTIME_DIR="$WAYLAND_DIR/runtime" DISPLAY="$WAYLAND_OUTER_DISPLAY" \
        setsid weston --backend=x11-backend.so --use-pixman --width="$WAYLAND_SCREEN_WIDTH" \
        --height="$WAYLAND_SCREEN_HEIGHT" --xwayland --config="$WAYLAND_DIR/weston.ini" \
        --log="$WAYLAND_DIR/compositor.log" >"$WAYLAND_DIR/weston.out" 2>&1 &
    WAYLAND_SESSION_PID=$!
}

wayland_display_is_known()
{
    kill -0 "$WAYLAND_SESSION_PID" 2>/dev/null || return 2
    case "$WAYLAND_COMPOSITOR" in
        mutter) sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$WAYLAND_DIR/compositor.log" 2>/dev/null ;;
        sway) cat "$WAYLAND_DIR/runtime/display" 2>/dev/null ;;
        weston) sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WAYLAND_DIR/compositor.log" 2>/dev/null ;;
    esac >"$WAYLAND_DIR/display"
    [ -s "$WAYLAND_DIR/display" ]
}

# mutter's Xwayland takes only clients with its cookie, in a file of mutter's own.
wayland_session_answers()
{
    local cookie
    if [ "$WAYLAND_COMPOSITOR" = mutter ]; then
        cookie="$(compgen -G "$WAYLAND_DIR/runtime/.mutter-Xwaylandauth.*" | sed -n 1p)" || return 1
        export XAUTHORITY="$cookie"
    fi
    xdpyinfo >/dev/null 2>&1 && plumeda_has_window_manager
}

wayland_weston_output_is_known()
{
    WAYLAND_OUTPUT_WINDOW="$(sed -n 's/.*x11 output [0-9x]*, window id \([0-9]*\).*/\1/p' "$WAYLAND_DIR/compositor.log")"
    [ -n "$WAYLAND_OUTPUT_WINDOW" ] && DISPLAY="$WAYLAND_OUTER_DISPLAY" xwininfo -id "$WAYLAND_OUTPUT_WINDOW" | grep -q IsViewable
}

wayland_session_stop()
{
    local pointer="${WAYLAND_POINTER_PID:-}"
    if [ -n "$pointer" ]; then
        exec {WAYLAND_POINTER[1]}>&-
        wait "$pointer" 2>/dev/null || true
    fi
    if [ -n "$WAYLAND_SESSION_PID" ]; then
        kill -TERM -- "-$WAYLAND_SESSION_PID" 2>/dev/null || true
        plumeda_poll 10 wayland_session_has_ended || kill -KILL -- "-$WAYLAND_SESSION_PID" 2>/dev/null || true
        wait "$WAYLAND_SESSION_PID" 2>/dev/null || true
        WAYLAND_SESSION_PID=""
    fi
    if [ -n "$WAYLAND_OUTER_DISPLAY" ]; then
        plumeda_stop_xvfb
        WAYLAND_OUTER_DISPLAY=""
    fi
    [ -z "$WAYLAND_DIR" ] || rm -rf "$WAYLAND_DIR"
    WAYLAND_DIR=""
}

wayland_session_has_ended()
{
    ! kill -0 -- "-$WAYLAND_SESSION_PID" 2>/dev/null
}

# wayland_sway_command COMMAND: a command to sway through its IPC socket (swaymsg), as sway's user.
wayland_sway_command()
{
    local as=()
    [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid="$WAYLAND_USER" --regid="$WAYLAND_USER" --clear-groups)
    "${as[@]}" env XDG_RUNTIME_DIR="$WAYLAND_DIR/runtime" \
        SWAYSOCK="$(compgen -G "$WAYLAND_DIR/runtime/sway-ipc.*.sock" | sed -n 1p)" swaymsg "$1"
}

# ---- The pointer, as the compositor sees it

# wayland_pointer_move X Y: moves the pointer.
wayland_pointer_move()
{
    case "$WAYLAND_COMPOSITOR" in
        mutter) xdotool mousemove "$1" "$2" ;;
        sway)
            wayland_virtual_pointer "move $(($1 - 1)) $2 $WAYLAND_SCREEN_WIDTH $WAYLAND_SCREEN_HEIGHT"
            wayland_virtual_pointer "move $1 $2 $WAYLAND_SCREEN_WIDTH $WAYLAND_SCREEN_HEIGHT"
            ;;
        weston) DISPLAY="$WAYLAND_OUTER_DISPLAY" xdotool mousemove --window "$WAYLAND_OUTPUT_WINDOW" "$1" "$2" ;;
    esac
}

# wayland_button press|release: the left button.
wayland_button()
{
    local xdotoolAction=mousedown
    [ "$1" = press ] || xdotoolAction=mouseup
    case "$WAYLAND_COMPOSITOR" in
        mutter) xdotool "$xdotoolAction" 1 ;;
        sway) wayland_virtual_pointer "$1" ;;
        weston) DISPLAY="$WAYLAND_OUTER_DISPLAY" xdotool "$xdotoolAction" 1 ;;
    esac
}

# wayland_click X Y: a click there.
wayland_click()
{
    wayland_pointer_move "$1" "$2"
    wayland_click_here
}

# wayland_click_here: a click where the pointer is, the button held for 100 ms as a hand holds it: a
# JUCE pop-up menu on sway misses a press and a release that reach it together.
wayland_click_here()
{
    wayland_button press
    sleep 0.1
    wayland_button release
}

# sway's pointer: tests/wayland/virtual_pointer.c (its path in PLUMEDA_VIRTUAL_POINTER), one for the
# whole session, run as the user sway runs as, and told what to do line by line.
wayland_start_virtual_pointer()
{
    local as=()
    [ -x "${PLUMEDA_VIRTUAL_POINTER:-}" ] \
        || wayland_session_fail "no virtual pointer client at PLUMEDA_VIRTUAL_POINTER='${PLUMEDA_VIRTUAL_POINTER:-}'" || return
    [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid="$WAYLAND_USER" --regid="$WAYLAND_USER" --clear-groups)
    coproc WAYLAND_POINTER { "${as[@]}" env XDG_RUNTIME_DIR="$WAYLAND_DIR/runtime" \
        WAYLAND_DISPLAY="$WAYLAND_SESSION_SOCKET" "$PLUMEDA_VIRTUAL_POINTER" 2>"$WAYLAND_DIR/pointer.log"; }
    # Xwayland takes the seat's pointer as a device of its own once the pointer has moved; what the
    # pointer does before that is lost.
    plumeda_poll 10 wayland_xwayland_has_pointer \
        || wayland_session_fail "Xwayland did not take sway's pointer within 10 s"
}

wayland_xwayland_has_pointer()
{
    wayland_virtual_pointer "move 0 0 $WAYLAND_SCREEN_WIDTH $WAYLAND_SCREEN_HEIGHT" \
        && xinput list --name-only 2>/dev/null | grep -q '^xwayland-pointer'
}

# wayland_virtual_pointer LINE: one line to sway's pointer, once sway has handled the one before.
wayland_virtual_pointer()
{
    local reply=""
    echo "$1" >&"${WAYLAND_POINTER[1]}" && read -r -t 10 reply <&"${WAYLAND_POINTER[0]}" && [ "$reply" = ok ] \
        || wayland_session_fail "the virtual pointer did not take '$1': $(cat "$WAYLAND_DIR/pointer.log")"
}

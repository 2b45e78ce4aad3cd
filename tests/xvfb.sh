# Sourced by test and benchmark scripts: a private X server of their own, and waiting on it.

# plumeda_start_xvfb [EXTRA_XVFB_ARGS...]: starts Xvfb on a free display, exports DISPLAY and
# PLUMEDA_XVFB_PID. Stop it with plumeda_stop_xvfb.
plumeda_start_xvfb()
{
    local displayFile
    displayFile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp "$@" 3>"$displayFile" >/dev/null 2>&1 &
    PLUMEDA_XVFB_PID=$!

    local waited=0
    until [ -s "$displayFile" ]; do
        if ! kill -0 "$PLUMEDA_XVFB_PID" 2>/dev/null || [ "$waited" -ge 100 ]; then
            echo "Xvfb did not start" >&2
            rm -f "$displayFile"
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done

    export DISPLAY=":$(tr -d '[:space:]' <"$displayFile")"
    export PLUMEDA_XVFB_PID
    rm -f "$displayFile"
}

plumeda_stop_xvfb()
{
    if [ -n "${PLUMEDA_XVFB_PID:-}" ]; then
        kill "$PLUMEDA_XVFB_PID" 2>/dev/null || true
        wait "$PLUMEDA_XVFB_PID" 2>/dev/null || true
        PLUMEDA_XVFB_PID=
    fi
}

plumeda_now_ms()
{
    echo $(($(date +%s%N) / 1000000))
}

# plumeda_poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds (status 0) or SECONDS
# have passed (status 1).
plumeda_poll()
{
    local deadline=$(($(plumeda_now_ms) + $1 * 1000))
    shift

    until "$@"; do
        [ "$(plumeda_now_ms)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Whether a window manager has announced itself on the screen (openbox does once it manages it).
plumeda_has_window_manager()
{
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Sourced by the tests under Wayland compositors: the end-to-end tests' helpers (tests/e2e/lib.sh)
# against the compositor's Xwayland, which each test starts itself.

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

# wayland_setup PROGRAM COMPOSITOR: checks the tools, makes the test's folder, leaves DISPLAY unset
# until the compositor's Xwayland is up.
wayland_setup()
{
    E2E_APP="$1"
    [ -x "$E2E_APP" ] || e2e_fail "no program at '$E2E_APP'"
    local tool
    for tool in "$2" Xwayland xdotool xev xprop xwininfo xdpyinfo import convert tesseract; do
        command -v "$tool" >/dev/null || e2e_fail "'$tool' is missing; linux/test.sh installs what these tests need"
    done
    E2E_TMP="$(mktemp -d)"
    trap e2e_cleanup EXIT
    unset DISPLAY
}

# The program's window at its size (the compositors float a window of a fixed size), painted.
wayland_app_is_ready()
{
    local candidate
    for candidate in $(xdotool search --all --onlyvisible --pid "$E2E_PID" --name "^$E2E_TITLE\$" 2>/dev/null || true); do
        if e2e_size_is "$candidate" "${E2E_WIDTH}x$E2E_HEIGHT" && e2e_snap "$candidate" "$E2E_TMP/ready.ppm" \
            && [ "$(e2e_bright_pixels "$E2E_TMP/ready.ppm" $E2E_PRESET_BOX)" -gt 20 ]; then
            E2E_WIN="$candidate"
            return 0
        fi
    done
    return 1
}

# wayland_start_app: starts the program and waits for its window in the start-up state; sets
# E2E_PID and E2E_WIN.
wayland_start_app()
{
    e2e_park_pointer
    "$E2E_APP" 2>"$E2E_TMP/program.log" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    e2e_wait_for 30 "the window of the program (pid $E2E_PID)" wayland_app_is_ready
    e2e_wait_for_panel 30 PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO
}

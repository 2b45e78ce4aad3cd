#!/usr/bin/env bash
# The program read and driven by an AT-SPI client, as a screen reader reads it: a private session
# bus, the accessibility bus and its registry as a desktop starts them, assistive technologies
# switched on, then tests/a11y/atspi_client.py against the program under a private Xvfb and
# openbox (tests/e2e/lib.sh).
#   atspi.sh PROGRAM UNOPENABLE_PORT_PROGRAM
# The second is the program with one MIDI port that cannot be opened (UnopenablePortApp.cpp): its
# SUBMIT is enabled and ends in the "Error" alert.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

readonly kClient="$e2e_root/tests/a11y/atspi_client.py"
# Debian's python3, which has the GObject bindings of libatspi (not one earlier on PATH).
readonly kPython=/usr/bin/python3
program="$1"
unopenable="$2"

for tool in dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher /usr/libexec/at-spi2-registryd; do
    command -v "$tool" >/dev/null || e2e_fail "'$tool' is missing; linux/test.sh installs what these tests need"
done
"$kPython" -c 'import gi; gi.require_version("Atspi", "2.0")' || e2e_fail "libatspi's Python bindings are missing"

e2e_setup "$1"

# The session bus, its accessibility bus (the launcher owns org.a11y.Bus once it is up) and the
# registry on it.
{
    read -r DBUS_SESSION_BUS_ADDRESS
    read -r sessionBusPid
} < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
E2E_PIDS+=("$sessionBusPid")

session_has_owner()
{
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

a11y_has_owner()
{
    dbus-send "--bus=$a11yBus" --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$E2E_TMP/bus-launcher.log" 2>&1 &
E2E_PIDS+=("$!")
e2e_wait_for 20 "the accessibility bus's launcher on the session bus" session_has_owner org.a11y.Bus
a11yBus="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d '[:space:]')"
export A11Y_BUS_ADDRESS="$a11yBus"

start_registry()
{
    /usr/libexec/at-spi2-registryd >>"$E2E_TMP/registry.log" 2>&1 &
    registryPid=$!
    E2E_PIDS+=("$registryPid")
    e2e_wait_for 20 "the registry on the accessibility bus" a11y_has_owner org.a11y.atspi.Registry
}
start_registry
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
e2e_step "session bus $DBUS_SESSION_BUS_ADDRESS, accessibility bus $a11yBus, assistive technologies on"

window_origin()
{
    xwininfo -id "$E2E_WIN" | sed -n 's/.*Absolute upper-left \([XY]\): *\([0-9-]*\)/\2/p' | tr '\n' ' '; echo
}

e2e_step "the program: its tree, the focus as Tab moves, the pop-up list, a disabled SUBMIT"
e2e_start_app
read -r x y < <(window_origin)
"$kPython" "$kClient" panel "$E2E_PID" "$x" "$y"
e2e_expect_exit_status "$E2E_PID" 0 "the program ended by QUIT's action"

e2e_step "the registry restarted under a running program: the program registers again"
e2e_start_app
"$kPython" "$kClient" registered "$E2E_PID"
kill "$registryPid"
wait "$registryPid" 2>/dev/null || true
start_registry
"$kPython" "$kClient" registered "$E2E_PID"

e2e_step "the accessibility bus gone under a running program: it keeps running, and quits"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:false >/dev/null
wmctrl -i -c "$E2E_WIN"
e2e_expect_exit_status "$E2E_PID" 0 "the program closed after its accessibility bus went"

e2e_step "SUBMIT through AT-SPI with a port that cannot be opened: the Error alert"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
E2E_APP="$unopenable"
e2e_start_app
"$kPython" "$kClient" alert "$E2E_PID"
wmctrl -i -c "$E2E_WIN"
e2e_expect_exit_status "$E2E_PID" 0 "the program with the unopenable port, closed"

e2e_step "no session bus: the program finds the accessibility bus named on the X root window"
E2E_APP="$program"
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$a11yBus"
sessionBus="$DBUS_SESSION_BUS_ADDRESS"
unset DBUS_SESSION_BUS_ADDRESS
e2e_start_app
export DBUS_SESSION_BUS_ADDRESS="$sessionBus"
"$kPython" "$kClient" registered "$E2E_PID"

e2e_step "the accessibility bus killed under the running program: it goes on, and quits"
a11yBusPid="$(dbus-send "--bus=$a11yBus" --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus | awk '{print $2}')"
kill "$a11yBusPid"
e2e_wait_for 10 "the accessibility bus to end" e2e_has_exited "$a11yBusPid"
xdotool key Tab
wmctrl -i -c "$E2E_WIN"
e2e_expect_exit_status "$E2E_PID" 0 "the program, closed after its bus went"
e2e_step "passed"

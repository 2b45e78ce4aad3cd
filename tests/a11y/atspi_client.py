"""An AT-SPI client, as a screen reader is one: reads and drives the program's window through the
desktop's accessibility bus with libatspi (Debian's gir1.2-atspi-2.0), and checks what it finds.

    atspi_client.py panel PID X Y        the tree of the panel (window at screen X, Y), the focus as
                                         Tab moves, the pop-up list, a disabled SUBMIT, QUIT
    atspi_client.py alert PID            SUBMIT pressed through AT-SPI: the "Error" alert, closed
    atspi_client.py registered PID       waits until the program is registered with the registry

Every wait has a deadline and waits for the whole state it expects. Exits 1 on the first failure.
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

TITLE = "Plumeda Varez for KAVO4"

# The panel's fifteen widgets in the window's coordinates, in the order the tree lists them (the
# order the panel adds them).
PANEL = [
    ("label", "PRESET", (16, 16, 150, 24)),
    ("combo box", "PRESET", (32, 40, 272, 24)),
    ("label", "CHANNEL SETTING", (16, 80, 150, 24)),
    ("label", "CH1", (64, 112, 32, 24)),
    ("label", "CH2", (64, 144, 32, 24)),
    ("label", "CH3", (64, 176, 32, 24)),
    ("label", "CH4", (64, 208, 32, 24)),
    ("combo box", "CH1", (152, 112, 152, 24)),
    ("combo box", "CH2", (152, 144, 152, 24)),
    ("combo box", "CH3", (152, 176, 152, 24)),
    ("combo box", "CH4", (152, 208, 152, 24)),
    ("label", "KAVO4 MIDI PORT", (16, 256, 150, 24)),
    ("combo box", "KAVO4 MIDI PORT", (32, 280, 272, 24)),
    ("push button", "SUBMIT", (200, 320, 102, 24)),
    ("push button", "QUIT", (144, 320, 56, 24)),
]

SHOWN = {"enabled", "sensitive", "visible", "showing"}
BOX = SHOWN | {"focusable", "expandable", "collapsed"}
EXPECTED_STATES = {
    "label": SHOWN,
    "combo box": BOX,
    "push button": SHOWN | {"focusable"},
}
# Tab from PRESET: each box, the port box, QUIT, and round again (a disabled SUBMIT is skipped).
TAB_ORDER = ["CH1", "CH2", "CH3", "CH4", "KAVO4 MIDI PORT", "QUIT", "PRESET"]

events = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def step(message):
    print("-- " + message, flush=True)


def pump(seconds):
    """Lets libatspi take in the bus's messages (events) for about that long."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_for(seconds, what, condition, shown=None):
    """Polls the condition; on time out, fails with what shown() tells of the tree."""
    deadline = time.monotonic() + seconds
    last_error = None
    while True:
        try:
            result = condition()
            if result:
                return result
        except GLib.Error as error:  # the tree changing under the walk
            last_error = error
        if time.monotonic() > deadline:
            seen = ""
            if shown is not None:
                try:
                    seen = "\n" + shown()
                except GLib.Error as error:
                    seen = "\n(the tree could not be read: %s)" % error
            fail("gave up after %d s waiting for %s%s%s" % (seconds, what, " (last error: %s)" % last_error if last_error else "", seen))
        pump(0.05)


# The roles the test meets, by their number: libatspi's names for them differ between releases
# (2.56 calls a push button a button).
ROLE_NAMES = {
    int(Atspi.Role.APPLICATION): "application",
    int(Atspi.Role.FRAME): "frame",
    int(Atspi.Role.ALERT): "alert",
    int(Atspi.Role.PANEL): "panel",
    int(Atspi.Role.LABEL): "label",
    int(Atspi.Role.COMBO_BOX): "combo box",
    int(Atspi.Role.PUSH_BUTTON): "push button",
    int(Atspi.Role.MENU): "menu",
    int(Atspi.Role.MENU_ITEM): "menu item",
}


def role_of(accessible):
    role = accessible.get_role()
    return ROLE_NAMES.get(int(role), "role %d" % int(role))


def state_names(accessible):
    states = accessible.get_state_set().get_states()
    return {Atspi.StateType(s).value_nick for s in states}


def children(accessible):
    """The children as they are now; one gone between the count and the read is left out."""
    found = (accessible.get_child_at_index(i) for i in range(accessible.get_child_count()))
    return [child for child in found if child is not None]


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def windows_of(pid, role, name):
    app = application_of(pid)
    if app is None:
        return []
    return [w for w in children(app) if role_of(w) == role and w.get_name() == name]


def describe(accessible, depth=0):
    lines = ["%s%s %r %s" % ("  " * depth, role_of(accessible), accessible.get_name(), sorted(state_names(accessible)))]
    for child in children(accessible):
        lines.extend(describe(child, depth + 1))
    return lines


def extents(accessible, coords):
    # Through the interfaces' own functions: libatspi 2.56 merged them into Accessible, where
    # get_text() is another function.
    rect = Atspi.Component.get_extents(accessible, coords)
    return (rect.x, rect.y, rect.width, rect.height)


def text_of(accessible):
    return Atspi.Text.get_text(accessible, 0, -1) if "Text" in accessible.get_interfaces() else None


def do_action(accessible, name):
    names = [Atspi.Action.get_action_name(accessible, i) for i in range(Atspi.Action.get_n_actions(accessible))]
    if name not in names:
        fail("%s %r has no action %r (it has %s)" % (role_of(accessible), accessible.get_name(), name, names))
    Atspi.Action.do_action(accessible, names.index(name))


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


def record(event):
    # What the source was when the event came: it may be gone by the time the test reads it.
    try:
        role, name = role_of(event.source), event.source.get_name()
    except GLib.Error:
        role, name = None, None
    events.append((event.type, event.source, event.detail1, role, name))


def listen(*event_types):
    listener = Atspi.EventListener.new(record)
    for event_type in event_types:
        listener.register(event_type)
    return listener


def focus_events():
    return [(role, name) for kind, _, gained, role, name in events if kind == "object:state-changed:focused" and gained == 1]


def panel_of(pid):
    frames = windows_of(pid, "frame", TITLE)
    if len(frames) != 1:
        return None
    panels = [c for c in children(frames[0]) if role_of(c) == "panel"]
    if len(panels) != 1 or panels[0].get_child_count() != len(PANEL):
        return None
    return frames[0], panels[0]


def find(panel, role, name):
    for child in children(panel):
        if role_of(child) == role and child.get_name() == name:
            return child
    fail("no %s %r in the panel" % (role, name))


def check_panel(pid, x, y):
    step("the tree: the program's frame, its panel and the fifteen widgets")
    frame, panel = wait_for(30, "the program's frame and its panel of %d widgets" % len(PANEL), lambda: panel_of(pid))
    app = application_of(pid)
    if app.get_name() != TITLE or app.get_toolkit_name() != "JUCE":
        fail("the application is %r, toolkit %r" % (app.get_name(), app.get_toolkit_name()))
    if frame.get_parent() != app or frame.get_index_in_parent() != 0:
        fail("the frame is not the application's first child")
    if not {"active", "showing", "visible"} <= state_names(frame):
        fail("the frame's states are %s" % sorted(state_names(frame)))
    if extents(frame, Atspi.CoordType.SCREEN) != (x, y, 320, 360):
        fail("the frame is at %s on the screen, the window at %d, %d (320 x 360)" % (extents(frame, Atspi.CoordType.SCREEN), x, y))

    for index, (role, name, rect) in enumerate(PANEL):
        widget = panel.get_child_at_index(index)
        what = "widget %d (%s %r)" % (index, role, name)
        if (role_of(widget), widget.get_name()) != (role, name):
            fail("%s is a %s named %r\n%s" % (what, role_of(widget), widget.get_name(), "\n".join(describe(frame))))
        if widget.get_parent() != panel or widget.get_index_in_parent() != index:
            fail("%s does not have the panel as its parent, at its index" % what)
        expected = EXPECTED_STATES[role] | ({"focused"} if (role, name) == ("combo box", "PRESET") else set())
        if (role, name) == ("push button", "SUBMIT"):
            expected = {"visible", "showing"}  # no port: disabled, neither enabled nor sensitive
        if state_names(widget) != expected:
            fail("%s has the states %s, expected %s" % (what, sorted(state_names(widget)), sorted(expected)))
        window_rect = extents(widget, Atspi.CoordType.WINDOW)
        screen_rect = extents(widget, Atspi.CoordType.SCREEN)
        if window_rect != rect or screen_rect != (x + rect[0], y + rect[1], rect[2], rect[3]):
            fail("%s is at %s in the window, %s on the screen; expected %s in the window at %d, %d" % (what, window_rect, screen_rect, rect, x, y))
        hit = Atspi.Component.get_accessible_at_point(panel, x + rect[0] + 2, y + rect[1] + 2, Atspi.CoordType.SCREEN)
        if hit != widget:
            fail("the panel's hit test at %s's top left finds %s" % (what, hit.get_name() if hit else None))

    step("names by the labels, values as text")
    for name in ["PRESET", "CH1", "CH2", "CH3", "CH4", "KAVO4 MIDI PORT"]:
        box, label = find(panel, "combo box", name), find(panel, "label", name)
        labelled_by = [r for r in box.get_relation_set() if r.get_relation_type() == Atspi.RelationType.LABELLED_BY]
        label_for = [r for r in label.get_relation_set() if r.get_relation_type() == Atspi.RelationType.LABEL_FOR]
        if len(labelled_by) != 1 or labelled_by[0].get_target(0) != label or len(label_for) != 1 or label_for[0].get_target(0) != box:
            fail("the box %r and its label are not related as labelled-by and label-for" % name)
    shown = {name: text_of(find(panel, "combo box", name)) for name in ["PRESET", "CH1", "CH2", "CH3", "CH4", "KAVO4 MIDI PORT"]}
    if shown != {"PRESET": "PLUMEDA SCRATCH VINYL MODE", "CH1": "PHONO", "CH2": "PHONO", "CH3": "PHONO", "CH4": "PHONO", "KAVO4 MIDI PORT": ""}:
        fail("the boxes show %s" % shown)
    for name, text in shown.items():
        box = find(panel, "combo box", name)
        choice = selected_choice(box)
        if (choice is None) != (text == ""):
            fail("the box %r showing %r has the selected choice %s" % (name, text, choice and choice.get_name()))
        if choice is not None and (children(box) != [choice] or choice.get_parent() != box or choice.get_index_in_parent() != 0
                                   or not Atspi.Selection.is_child_selected(box, 0)):
            fail("the choice of the box %r is not its one child, selected:\n%s" % (name, "\n".join(describe(box))))

    step("bad arguments get D-Bus errors")
    for interface, method, arguments, error in [
        ("org.a11y.atspi.Accessible", "GetChildAtIndex", GLib.Variant("(i)", (len(PANEL),)), "InvalidArgs"),
        ("org.a11y.atspi.Accessible", "GetChildAtIndex", GLib.Variant("(s)", ("0",)), "InvalidArgs"),
        ("org.a11y.atspi.Component", "GetExtents", None, "InvalidArgs"),
        ("org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)), "UnknownInterface"),
        ("org.a11y.atspi.Accessible", "NoSuchMethod", None, "UnknownMethod"),
        ("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "NoSuchProperty")), "UnknownProperty"),
    ]:
        try:
            call_on_bus(panel, interface, method, arguments)
        except GLib.Error as failed:
            if "org.freedesktop.DBus.Error." + error not in str(failed):
                fail("%s.%s%s on the panel failed with %s, expected %s" % (interface, method, arguments, failed, error))
            continue
        fail("%s.%s%s on the panel was answered" % (interface, method, arguments))

    step("focus events as Tab moves")
    listen("object:state-changed:focused", "object:state-changed:expanded", "object:children-changed", "object:selection-changed")
    pump(0.2)
    for expected_focus in TAB_ORDER:
        seen = len(focus_events())
        key("Tab")
        role = "push button" if expected_focus == "QUIT" else "combo box"
        wait_for(10, "focus on the %s %r after Tab" % (role, expected_focus), lambda: len(focus_events()) > seen)
        if focus_events()[seen:] != [(role, expected_focus)]:
            fail("after Tab the focus went to %s, expected the %s %r" % (focus_events()[seen:], role, expected_focus))
        if "focused" not in state_names(find(panel, role, expected_focus)):
            fail("the %s %r has the focus but not the state 'focused'" % (role, expected_focus))

    step("the pop-up list of PRESET: a menu with its items, the box expanded, then closed again")
    preset = find(panel, "combo box", "PRESET")
    key("space")
    menu = wait_for(10, "the pop-up list as a menu with its two items", lambda: popup_menu(pid))
    if [(role_of(item), item.get_name()) for item in children(menu)] != [("menu item", "PLUMEDA SCRATCH VINYL MODE"), ("menu item", "PLUMEDA SCRATCH CD MODE")]:
        fail("the pop-up list reads %s" % describe(menu))
    wait_for(10, "PRESET to be expanded", lambda: {"expanded"} <= state_names(preset) and "collapsed" not in state_names(preset))
    key("Escape")
    wait_for(10, "the pop-up list to close", lambda: popup_menu(pid) is None and frame_alone(pid))
    wait_for(10, "PRESET to be collapsed and focused again", lambda: {"collapsed", "focused"} <= state_names(preset))
    expect_gone(menu, "the closed pop-up list")

    step("a choice changed with Down: the text of CH1")
    key("Tab")
    wait_for(10, "focus on CH1", lambda: focus_events()[-1:] == [("combo box", "CH1")])
    ch1 = find(panel, "combo box", "CH1")
    old_choice, seen = selected_choice(ch1), len(events)
    key("Down")
    wait_for(10, "CH1 to show CD/LINE and PRESET CUSTOM", lambda: text_of(ch1) == "CD/LINE" and text_of(preset) == "CUSTOM")
    # Only the focused box tells of its new selection (PRESET changed too); the choice is a new object.
    wait_for(10, "a selection change of CH1", lambda: [(r, n) for k, _, _, r, n in events[seen:] if k == "object:selection-changed"] == [("combo box", "CH1")])
    new_choice = selected_choice(ch1)
    if new_choice is None or new_choice.get_name() != "CD/LINE" or new_choice == old_choice or ("menu item", "CUSTOM") != (role_of(selected_choice(preset)), selected_choice(preset).get_name()):
        fail("after Down CH1 selects %s, PRESET %s" % (describe(new_choice) if new_choice else None, describe(selected_choice(preset))))
    expect_gone(old_choice, "CH1's former choice")

    step("keys go to the screen reader first: a key its listener takes is not handled")
    check_key_taken(panel)

    step("SUBMIT, disabled without a port: its action does nothing")
    submit = find(panel, "push button", "SUBMIT")
    do_action(submit, "press")
    pump(1.0)  # a wrong alert would open at once; the check below waits for the whole state
    app = application_of(pid)
    if app.get_child_count() != 1:
        fail("pressing the disabled SUBMIT changed the windows:\n%s" % "\n".join(describe(app)))

    step("QUIT's action ends the program")
    do_action(find(panel, "push button", "QUIT"), "press")


UP = 0xFF52  # the keysym of Up


def check_key_taken(panel):
    """A synchronous key listener that takes Up, as a screen reader takes its own keys: CH1's
    choice (CD/LINE, where Up would pick PHONO) stays. Tab, which it lets pass, moves the focus on:
    once it has, the Up before it has been dealt with."""
    heard = []

    def on_key(event):
        heard.append((event.type, event.id))
        return event.id == UP

    listener = Atspi.DeviceListener.new(on_key)
    kinds = (1 << Atspi.EventType.KEY_PRESSED_EVENT) | (1 << Atspi.EventType.KEY_RELEASED_EVENT)
    Atspi.register_keystroke_listener(listener, None, 0, kinds, Atspi.KeyListenerSyncType.SYNCHRONOUS | Atspi.KeyListenerSyncType.CANCONSUME)
    ch1 = find(panel, "combo box", "CH1")
    before = text_of(ch1)
    key("Up")
    key("Tab")
    wait_for(10, "focus on CH2 after Tab", lambda: focus_events()[-1:] == [("combo box", "CH2")])
    Atspi.deregister_keystroke_listener(listener, None, 0, kinds)
    if (Atspi.EventType.KEY_PRESSED_EVENT, UP) not in heard or (Atspi.EventType.KEY_RELEASED_EVENT, UP) not in heard:
        fail("the key listener heard %s, not Up pressed and released" % heard)
    if text_of(ch1) != before:
        fail("CH1 changed from %r to %r with an Up the key listener took" % (before, text_of(ch1)))


def selected_choice(box):
    """A box's shown choice, as its Selection interface gives it: None when it shows none."""
    if Atspi.Selection.get_n_selected_children(box) == 0:
        return None
    choice = Atspi.Selection.get_selected_child(box, 0)
    if choice is None or role_of(choice) != "menu item" or choice.get_name() != text_of(box) or not {"selectable", "selected"} <= state_names(choice):
        fail("the box %r selects %s" % (box.get_name(), choice and describe(choice)))
    return choice


def popup_menu(pid):
    app = application_of(pid)
    menus = [w for w in children(app) if role_of(w) == "menu"] if app else []
    return menus[0] if len(menus) == 1 and menus[0].get_child_count() == 2 else None


def call_on_bus(accessible, interface, method, arguments):
    """A call on the object straight on the accessibility bus, where libatspi would answer from its cache."""
    bus = Gio.DBusConnection.new_for_address_sync(
        os.environ["A11Y_BUS_ADDRESS"], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        return bus.call_sync(accessible.app.bus_name, accessible.path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()
    finally:
        bus.close_sync(None)


def expect_gone(accessible, what):
    try:
        call_on_bus(accessible, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)))
    except GLib.Error as error:
        if "UnknownObject" not in str(error):
            fail("a call on %s (%s) failed, but not as a missing object: %s" % (what, accessible.path, error))
        return
    fail("a call on %s (%s) was answered" % (what, accessible.path))


def check_alert(pid):
    frame, panel = wait_for(30, "the program's frame and its panel", lambda: panel_of(pid))
    submit = find(panel, "push button", "SUBMIT")
    wait_for(10, "SUBMIT to be enabled (a port is there)", lambda: {"enabled", "sensitive", "focusable"} <= state_names(submit))

    step("SUBMIT pressed through its action: the Error alert, with its title and message")
    listen("window:create", "window:destroy", "object:state-changed:focused")
    do_action(submit, "press")
    alert = wait_for(20, "an alert 'Error' with its message", lambda: alert_with_message(pid), lambda: "\n".join(describe(application_of(pid))) + "\n%s" % [(k, d, r, n) for k, _, d, r, n in events] + "\nthe alert's children on the bus: %s" % [call_on_bus(w, "org.a11y.atspi.Accessible", "GetChildren", None) for w in windows_of(pid, "alert", "Error")])
    if not any(kind == "window:create" and source == alert for kind, source, *_ in events):
        fail("no window:create event for the alert %s: %s" % (alert.path, [(k, s.path, d, r, n) for k, s, d, r, n in events]))
    if "The MIDI port is in use by another program or does not answer." not in alert.get_description():
        fail("the alert's description is %r" % alert.get_description())

    step("the alert closed with its button: gone from the tree, calls on it answered with an error")
    buttons = [c for c in children(alert) if role_of(c) == "push button"]
    if len(buttons) != 1:
        fail("the alert has the buttons %s" % [b.get_name() for b in buttons])
    do_action(buttons[0], "press")
    wait_for(20, "the alert to close, the frame alone again", lambda: frame_alone(pid))
    if not any(kind == "window:destroy" for kind, *_ in events):
        fail("no window:destroy event for the alert")
    expect_gone(alert, "the closed alert")
    # SUBMIT was pressed through AT-SPI, not with the keys: the focus is back on PRESET, where it was.
    preset = find(panel, "combo box", "PRESET")
    wait_for(10, "PRESET to have the focus again", lambda: "focused" in state_names(preset) and focus_events()[-1:] == [("combo box", "PRESET")])


def frame_alone(pid):
    # The application is looked up once: the desktop's list of applications, read under a busy
    # machine, may miss it for a moment, which is not yet the state waited for.
    app = application_of(pid)
    return app is not None and app.get_child_count() == 1 and not windows_of(pid, "alert", "Error")


def alert_with_message(pid):
    for alert in windows_of(pid, "alert", "Error"):
        labels = [c.get_name() for c in children(alert) if role_of(c) == "label"]
        if any("The MIDI port is in use by another program or does not answer." in label for label in labels):
            return alert
    return None


def main():
    Atspi.init()
    mode, pid = sys.argv[1], int(sys.argv[2])
    if mode == "panel":
        check_panel(pid, int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "alert":
        check_alert(pid)
    elif mode == "registered":
        wait_for(30, "the program (pid %d) registered with the desktop" % pid, lambda: panel_of(pid))
    else:
        fail("unknown mode %s" % mode)
    print("%s: passed" % mode)


if __name__ == "__main__":
    main()

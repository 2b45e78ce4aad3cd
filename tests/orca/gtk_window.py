#!/usr/bin/env python3
# A stock GTK 3 window that any screen reader set-up must be able to read: a label tied to a combo
# box and two buttons, the combo box focused at start.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Orca check")
window.connect("destroy", Gtk.main_quit)
grid = Gtk.Grid(row_spacing=8, column_spacing=8, margin=12)
label = Gtk.Label(label="Preset")
combo = Gtk.ComboBoxText()
for choice in ("Alpha", "Bravo", "Charlie"):
    combo.append_text(choice)
combo.set_active(0)
label.set_mnemonic_widget(combo)
quit_button = Gtk.Button(label="Quit")
quit_button.connect("clicked", Gtk.main_quit)
grid.attach(label, 0, 0, 1, 1)
grid.attach(combo, 1, 0, 1, 1)
grid.attach(quit_button, 0, 1, 1, 1)
grid.attach(Gtk.Button(label="Apply"), 1, 1, 1, 1)
window.add(grid)
window.show_all()
combo.grab_focus()
Gtk.main()

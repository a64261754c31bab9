#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A native GTK 3 entry (GDK_BACKEND=wayland) that reports on standard output, one line each:
#   ready KIND     its window is mapped; KIND names GDK's display class (GdkWaylandDisplay)
#   focus-in       its window got the keyboard focus
#   focus-out      its window lost the keyboard focus
#   key NS         a key press reached it, at CLOCK_MONOTONIC NS nanoseconds
#   button         a pointer button was pressed on it
#   text TEXT      the entry's whole text after a change
# The window's title is its first argument (kelvanu-target-entry by default).
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

sys.stdout.reconfigure(encoding="utf-8", line_buffering=True)


def say(line):
    sys.stdout.write(line + "\n")


def on_key(_widget, _event):
    say("key %d" % time.monotonic_ns())
    return False


# A blinking cursor would change the window's pixels on its own.
Gtk.Settings.get_default().set_property("gtk-cursor-blink", False)

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "kelvanu-target-entry")
window.set_default_size(320, 120)
entry = Gtk.Entry()
window.add(entry)
entry.connect("changed", lambda e: say("text " + e.get_text()))
window.connect("key-press-event", on_key)
def on_button(_widget, event):
    # GDK adds an event of its own for a double or triple click: counted once.
    if event.type == Gdk.EventType.BUTTON_PRESS:
        say("button")
    return False


entry.connect("button-press-event", on_button)
window.connect("focus-in-event", lambda *_: say("focus-in") or False)
window.connect("focus-out-event", lambda *_: say("focus-out") or False)
display_kind = type(Gdk.Display.get_default()).__name__
window.connect("map-event", lambda *_: say("ready " + display_kind) or False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()

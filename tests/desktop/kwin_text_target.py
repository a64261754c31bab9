#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A native Wayland text field of a real toolkit that the KDE Plasma tests type into.

    kwin_text_target.py gtk3|gtk4|qt5

Letters reach it as commits of KWin's input method (text-input), not as key presses, so it
reports the field's whole text after each change. One line per event on standard output,
flushed at once:
    ready         the window has the keyboard focus; typing may start
    text TEXT     the field's whole text after a change
    focus-out     the window lost the keyboard focus
    focus-in      it got it back
With KELVANU_STAMPS=1 each text line is preceded by
    stamp NS      the CLOCK_MONOTONIC nanoseconds when the change reached the toolkit's handler
"""
import os
import sys
import time

state = {"ready": False}


STAMPS = os.environ.get("KELVANU_STAMPS") == "1"


def emit(line):
    if STAMPS and line.startswith("text "):
        sys.stdout.write("stamp %d\n" % time.monotonic_ns())
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def focus_in(*_):
    if not state["ready"]:
        state["ready"] = True
        emit("ready")
    else:
        emit("focus-in")


def focus_out(*_):
    if state["ready"]:
        emit("focus-out")


def run_gtk3():
    import gi

    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk

    window = Gtk.Window(title="kelvanu-kwin-target")
    window.set_default_size(300, 80)
    entry = Gtk.Entry()
    entry.connect("changed", lambda e: emit("text " + e.get_text()))
    window.add(entry)
    window.connect("focus-in-event", focus_in)
    window.connect("focus-out-event", focus_out)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


def run_gtk4():
    import gi

    gi.require_version("Gtk", "4.0")
    from gi.repository import GLib, Gtk

    loop = GLib.MainLoop()
    window = Gtk.Window(title="kelvanu-kwin-target")
    window.set_default_size(300, 80)
    entry = Gtk.Entry()
    entry.connect("changed", lambda e: emit("text " + e.get_text()))
    window.set_child(entry)
    window.connect("notify::is-active", lambda w, _p: focus_in() if w.is_active() else focus_out())
    window.connect("close-request", lambda *_: loop.quit())
    window.present()
    entry.grab_focus()
    loop.run()


def run_qt5():
    from PyQt5 import QtWidgets

    class Entry(QtWidgets.QLineEdit):
        def focusInEvent(self, event):
            super().focusInEvent(event)
            focus_in()

        def focusOutEvent(self, event):
            super().focusOutEvent(event)
            focus_out()

    app = QtWidgets.QApplication(sys.argv)
    entry = Entry()
    entry.setWindowTitle("kelvanu-kwin-target")
    entry.resize(300, 80)
    entry.textChanged.connect(lambda text: emit("text " + text))
    entry.show()
    entry.activateWindow()
    entry.setFocus()
    app.exec_()


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    {"gtk3": run_gtk3, "gtk4": run_gtk4, "qt5": run_qt5}[sys.argv[1] if len(sys.argv) > 1 else "gtk3"]()

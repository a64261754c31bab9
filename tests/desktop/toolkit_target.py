#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A text entry of a real toolkit that the desktop tests type into.

    toolkit_target.py gtk3|gtk4|qt5|tk

It shows one window holding one entry, which asks for the keyboard focus, and writes one
line per event to standard output, flushed at once, as kelvanu-target does:
    ready         the entry has the focus; typing may start
    key:TEXT      text the toolkit inserted into the entry (after its own case handling)
    focus-out     the window lost the keyboard focus
    focus-in      it got it back
With KELVANU_STAMPS=1 each key line is preceded by "stamp NS", the CLOCK_MONOTONIC
nanoseconds when the toolkit's handler saw the text. KELVANU_TARGET_MAXIMISED=1 maximises the GTK 3 window. The toolkit decodes the keys itself, so a toolkit that changes a letter's case by the
event's lock state shows it here.
"""
import os
import sys
import time

state = {"ready": False}
STAMPS = os.environ.get("KELVANU_STAMPS") == "1"


def emit(line):
    if STAMPS and line.startswith("key:"):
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

    window = Gtk.Window(title="kelvanu-toolkit-target")
    window.set_default_size(300, 80)
    entry = Gtk.Entry()
    entry.connect("insert-text", lambda _e, text, _n, _p: emit("key:" + text))
    window.add(entry)
    window.connect("focus-in-event", focus_in)
    window.connect("focus-out-event", focus_out)
    window.connect("destroy", Gtk.main_quit)
    if os.environ.get("KELVANU_TARGET_MAXIMISED"):
        window.maximize()
    window.show_all()
    window.present()
    Gtk.main()


def run_gtk4():
    import gi
    gi.require_version("Gtk", "4.0")
    from gi.repository import GLib, Gtk

    loop = GLib.MainLoop()
    window = Gtk.Window(title="kelvanu-toolkit-target")
    window.set_default_size(300, 80)
    entry = Gtk.Entry()
    entry.get_delegate().connect("insert-text", lambda _e, text, _n, _p: emit("key:" + text))
    window.set_child(entry)
    window.connect("notify::is-active",
                   lambda w, _p: focus_in() if w.is_active() else focus_out())
    window.connect("close-request", lambda *_: loop.quit())
    window.present()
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

        def keyPressEvent(self, event):
            if event.text():
                emit("key:" + event.text())
            super().keyPressEvent(event)

    app = QtWidgets.QApplication(sys.argv)
    entry = Entry()
    entry.setWindowTitle("kelvanu-toolkit-target")
    entry.resize(300, 80)
    entry.show()
    entry.activateWindow()
    entry.setFocus()
    app.exec_()


def run_tk():
    import tkinter

    root = tkinter.Tk()
    root.title("kelvanu-toolkit-target")
    entry = tkinter.Entry(root, width=30)
    entry.pack()

    def key(event):
        if event.char:
            emit("key:" + event.char)

    entry.bind("<KeyPress>", key, add="+")
    entry.bind("<FocusIn>", focus_in)
    entry.bind("<FocusOut>", focus_out)
    root.after(100, lambda: (root.focus_force(), entry.focus_set()))
    root.mainloop()


if __name__ == "__main__":
    toolkit = sys.argv[1] if len(sys.argv) > 1 else "gtk3"
    {"gtk3": run_gtk3, "gtk4": run_gtk4, "qt5": run_qt5, "tk": run_tk}[toolkit]()

#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Text-entry windows of several toolkits that write what they hold to a file.

    targets.py gtk3|gtk4|qt5 OUTPUT_FILE

Each opens one window titled "letter-matrix-target" with one focused entry, and
rewrites OUTPUT_FILE with the entry's text after every change.
"""
import os
import sys


def save(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def gtk3(path):
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    window = Gtk.Window(title="letter-matrix-target")
    window.set_default_size(400, 80)
    window.move(700, 60)
    entry = Gtk.Entry()
    entry.connect("changed", lambda e: save(path, e.get_text()))
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


def gtk4(path):
    import gi
    gi.require_version("Gtk", "4.0")
    from gi.repository import Gtk, GLib
    loop = GLib.MainLoop()
    window = Gtk.Window(title="letter-matrix-target")
    window.set_default_size(400, 80)
    entry = Gtk.Entry()
    entry.connect("changed", lambda e: save(path, e.get_text()))
    window.set_child(entry)
    window.connect("close-request", lambda w: loop.quit() or False)
    window.present()
    entry.grab_focus()
    loop.run()


def qt5(path):
    from PyQt5.QtWidgets import QApplication, QLineEdit
    app = QApplication(sys.argv[:1])
    entry = QLineEdit()
    entry.setWindowTitle("letter-matrix-target")
    entry.resize(400, 40)
    entry.move(700, 60)
    entry.textChanged.connect(lambda text: save(path, text))
    entry.show()
    entry.activateWindow()
    entry.setFocus()
    app.exec_()


if __name__ == "__main__":
    save(sys.argv[2], "")
    {"gtk3": gtk3, "gtk4": gtk4, "qt5": qt5}[sys.argv[1]](sys.argv[2])

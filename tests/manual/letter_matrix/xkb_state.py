#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Sets or reads the core keyboard's XKB lock state on $DISPLAY.

    xkb_state.py caps on|off     lock or unlock Caps Lock
    xkb_state.py group N         lock group N (0 = first)
    xkb_state.py show            prints "locked=<mask> group=<n>"
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XkbLockModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XkbStateRec(ctypes.Structure):
    _fields_ = [("group", ctypes.c_ubyte), ("locked_group", ctypes.c_ubyte),
                ("base_group", ctypes.c_ushort), ("latched_group", ctypes.c_ushort),
                ("mods", ctypes.c_ubyte), ("base_mods", ctypes.c_ubyte),
                ("latched_mods", ctypes.c_ubyte), ("locked_mods", ctypes.c_ubyte),
                ("compat_state", ctypes.c_ubyte), ("grab_mods", ctypes.c_ubyte),
                ("compat_grab_mods", ctypes.c_ubyte), ("lookup_mods", ctypes.c_ubyte),
                ("compat_lookup_mods", ctypes.c_ubyte), ("ptr_buttons", ctypes.c_ushort)]


x11.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(XkbStateRec)]
USE_CORE_KBD = 0x0100
LOCK_MASK = 2

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("xkb_state.py: cannot open the display")
if sys.argv[1] == "caps":
    x11.XkbLockModifiers(display, USE_CORE_KBD, LOCK_MASK, LOCK_MASK if sys.argv[2] == "on" else 0)
elif sys.argv[1] == "group":
    x11.XkbLockGroup(display, USE_CORE_KBD, int(sys.argv[2]))
elif sys.argv[1] == "show":
    state = XkbStateRec()
    x11.XkbGetState(display, USE_CORE_KBD, ctypes.byref(state))
    print(f"locked={state.locked_mods} group={state.group}")
x11.XSync(display, 0)

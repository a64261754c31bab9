// SPDX-License-Identifier: GPL-3.0-or-later
// The X atoms the backend uses, interned in one round trip when the backend connects.
#pragma once

#include "platform/x11/xlib.h"

namespace platform::x11 {

struct Atoms {
  explicit Atoms(Display* display);

  Atom WM_PROTOCOLS;
  Atom WM_DELETE_WINDOW;
  Atom WM_TAKE_FOCUS;
  Atom WM_STATE;
  Atom WM_CHANGE_STATE;
  Atom UTF8_STRING;
  Atom RESOURCE_MANAGER;
  Atom _MOTIF_WM_HINTS;
  Atom _NET_SUPPORTED;
  Atom _NET_SUPPORTING_WM_CHECK;
  Atom _NET_WM_NAME;
  Atom _NET_WM_STATE;
  Atom _NET_WM_STATE_ABOVE;
  Atom _NET_WM_STATE_STICKY;
  Atom _NET_WM_STATE_SKIP_TASKBAR;
  Atom _NET_WM_STATE_SKIP_PAGER;
  Atom _NET_WM_STATE_MAXIMIZED_VERT;
  Atom _NET_WM_STATE_MAXIMIZED_HORZ;
  Atom _NET_WM_STATE_FULLSCREEN;
  Atom _NET_WM_STATE_HIDDEN;
  Atom _NET_WM_DESKTOP;
  Atom _NET_CURRENT_DESKTOP;
  Atom _NET_WORKAREA;
  Atom _NET_ACTIVE_WINDOW;
  Atom _NET_WM_MOVERESIZE;
  Atom _NET_WM_WINDOW_TYPE;
  Atom _NET_WM_WINDOW_TYPE_UTILITY;
  Atom _NET_WM_WINDOW_TYPE_NORMAL;
  Atom _NET_WM_PID;
  Atom _NET_FRAME_EXTENTS;
  Atom _NET_WM_ICON;
  // _NET_WM_CM_S<screen>: owned by the running compositing manager.
  Atom compositorSelection;
};

}  // namespace platform::x11

// SPDX-License-Identifier: GPL-3.0-or-later
// The Xlib headers the X11 backend uses, included in one place.
//
// Xlib defines `Status` (and `Bool`) as macros, which would rename platform::Status in any
// header that follows. Include this file after every platform header that uses Status; it
// takes the `Status` macro back once Xlib's own declarations have used it.
#pragma once

#include <X11/X.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#undef Status
// X.h names a query class of XQueryBestSize CursorShape, the name of our cursor enum.
#undef CursorShape

// SPDX-License-Identifier: GPL-3.0-or-later
// The factory of the X11 backend, defined by the X11 backend's sources, which make a
// module of their own (libkelvanu-x11.so, with Xlib and its extensions). The process opens
// it at start (backend.cpp) and reaches the factory through the module's one entry.
//
// The process's default backend. A build or a bundle without the X11 module still starts:
// `backend()` then stops with a message naming the missing backend.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

// Connects to the display named by $DISPLAY. Returns null when there is no usable display;
// the caller reports that.
std::unique_ptr<Backend> createX11Backend();

// The module, in the engine library's folder, and its entry: an X11BackendEntry.
inline constexpr const char* kX11BackendModule = "libkelvanu-x11.so";
inline constexpr const char* kX11BackendEntrySymbol = "kelvanuX11Backend";
struct X11BackendEntry {
  std::unique_ptr<Backend> (*create)();
};

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// The GNOME typing route as a module of its own (libkelvanu-gnome.so, with GIO's D-Bus),
// which the X11 backend opens only on a GNOME Wayland session; its one entry makes the
// route (createTextRoute in shell_extension_route.h).
#pragma once

#include <memory>

#include "platform/x11/native_text_route.h"

namespace platform::gnome {

inline constexpr const char* kShellExtensionRouteModule = "libkelvanu-gnome.so";
inline constexpr const char* kShellExtensionRouteEntrySymbol = "kelvanuShellExtensionRoute";
struct ShellExtensionRouteEntry {
  std::unique_ptr<x11::NativeTextRoute> (*create)();
};

}  // namespace platform::gnome

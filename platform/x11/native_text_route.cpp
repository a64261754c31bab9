// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/native_text_route.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/backend_module.h"
#include "platform/gnome/shell_extension_route_module.h"

namespace platform::x11 {
namespace {

// Whether $XDG_CURRENT_DESKTOP (a colon-separated list, "ubuntu:GNOME") names `desktop`.
bool currentDesktopIs(std::string_view desktop) {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view list = value != nullptr ? value : "";
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (list.substr(0, colon) == desktop) return true;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

// The GNOME route lives in a module of its own, so that GIO is mapped only on the session
// that needs it. Without it, letters go by XTest alone, as the line says.
std::unique_ptr<NativeTextRoute> openShellExtensionRoute() {
  auto module = BackendModule::open(gnome::kShellExtensionRouteModule,
                                    gnome::kShellExtensionRouteEntrySymbol);
  if (!module) {
    std::fputs(("kelvanu: " + module.error() +
                ", so letters reach only X11 programs and the clipboard on this GNOME session\n")
                   .c_str(),
               stderr);
    return nullptr;
  }
  // The module stays loaded: the route it makes lives as long as the backend.
  return (*module)->entry<gnome::ShellExtensionRouteEntry>().create();
}

}  // namespace

std::unique_ptr<NativeTextRoute> chooseNativeTextRoute() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || *wayland == '\0') return nullptr;
  if (currentDesktopIs("GNOME")) return openShellExtensionRoute();
  return nullptr;
}

}  // namespace platform::x11

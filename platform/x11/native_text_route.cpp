// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/native_text_route.h"

#include <cstdlib>
#include <string_view>

namespace platform::gnome {
// Weak, so that a build without the GNOME route still links; its source defines it.
std::unique_ptr<x11::NativeTextRoute> createTextRoute() __attribute__((weak));
}  // namespace platform::gnome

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

}  // namespace

std::unique_ptr<NativeTextRoute> chooseNativeTextRoute() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || *wayland == '\0') return nullptr;
  if (currentDesktopIs("GNOME") && gnome::createTextRoute) return gnome::createTextRoute();
  return nullptr;
}

}  // namespace platform::x11

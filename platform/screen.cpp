// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen.h"

namespace platform {

// Wraps the backend's screens as copies and picks among them. A default screen stands in when the
// backend reports none, so `front()` is valid in the other lookups.
std::vector<NSScreen> NSScreen::screens() {
  std::vector<NSScreen> result;
  for (const auto& description : backend().screens()) result.emplace_back(description);
  if (result.empty()) result.emplace_back(ScreenDescription{});
  return result;
}

NSScreen NSScreen::mainScreen() {
  return screens().front();
}

NSScreen NSScreen::screenHolding(const NSRect& rect) {
  auto all = screens();
  const NSScreen* best = &all.front();
  double bestArea = 0;
  for (const auto& screen : all) {
    double area = intersectionArea(screen.frame(), rect);
    // The strict comparison keeps the earlier screen when two share equal areas with `rect`.
    if (area > bestArea) {
      bestArea = area;
      best = &screen;
    }
  }
  return *best;
}

NSPoint NSEvent::mouseLocation() {
  return backend().pointerLocation();
}

}  // namespace platform

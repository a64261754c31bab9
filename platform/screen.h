// SPDX-License-Identifier: GPL-3.0-or-later
// The displays and the pointer's position, as the window system reports them now.
//
// An NSScreen is a copy taken when it was asked for; ask again after the displays change.
// `screens()` never comes back empty: the primary display is first.
#pragma once

#include <vector>

#include "platform/backend.h"
#include "platform/geometry.h"

namespace platform {

class NSScreen {
 public:
  explicit NSScreen(const ScreenDescription& description) : description_(description) {}

  static std::vector<NSScreen> screens();
  // The primary display (the first of `screens()`).
  static NSScreen mainScreen();
  // The display that shares the largest area with `rect`; the primary one when none does.
  static NSScreen screenHolding(const NSRect& rect);

  NSRect frame() const { return description_.frame; }
  // The frame without the panels, docks and bars the desktop keeps there.
  NSRect visibleFrame() const { return description_.visibleFrame; }
  double backingScaleFactor() const { return description_.scale; }

  friend bool operator==(const NSScreen& a, const NSScreen& b) {
    return a.description_.frame == b.description_.frame &&
           a.description_.visibleFrame == b.description_.visibleFrame &&
           a.description_.scale == b.description_.scale;
  }

 private:
  ScreenDescription description_;
};

class NSEvent {
 public:
  // The pointer's position on the screen, in logical points from the primary screen's
  // top-left corner.
  static NSPoint mouseLocation();
};

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// Points, sizes and rectangles of the window system, in logical points.
//
// Coordinates have their origin at the top-left corner of the primary screen and grow to
// the right and downwards (as X11 does; AppKit's origin is bottom-left, we differ on
// purpose). A window's frame is the rectangle of its content area on the screen; any
// decoration a window manager adds lies outside it.
#pragma once

namespace platform {

struct NSPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

struct NSSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const NSSize&, const NSSize&) = default;
};

struct NSRect {
  NSPoint origin{};
  NSSize size{};
  friend bool operator==(const NSRect&, const NSRect&) = default;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  bool contains(NSPoint p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
};

inline NSRect NSMakeRect(double x, double y, double width, double height) {
  return {{x, y}, {width, height}};
}

// The area two rectangles share (zero when they do not overlap).
double intersectionArea(const NSRect& a, const NSRect& b);

using Size = NSSize;

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of screens on X11: device-pixel rectangles, the display scale for a
// resolution, and the work area of one monitor.
//
// Everything here is plain computation on values the backend read from the server, so it
// can be checked without a display.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace platform::x11 {

// A rectangle in device pixels, in root-window coordinates.
struct DeviceRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const DeviceRect&, const DeviceRect&) = default;

  bool empty() const { return width <= 0 || height <= 0; }
};

DeviceRect intersect(const DeviceRect& a, const DeviceRect& b);
long long overlapArea(const DeviceRect& a, const DeviceRect& b);

// Device pixels per logical point for a resolution: 96 dpi is 1, rounded to the nearest
// quarter so that a dpi a little off (97, 120, 144, 192) gives a clean scale; never below 1.
double scaleForDpi(double dpi);

// The part of `monitor` that panels and docks leave free: the window manager's work area
// (one rectangle spanning every monitor) intersected with the monitor, or the monitor
// itself when there is no work area or it does not touch the monitor.
DeviceRect monitorWorkArea(const DeviceRect& monitor, const std::optional<DeviceRect>& workArea);

}  // namespace platform::x11

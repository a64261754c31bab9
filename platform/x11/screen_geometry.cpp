// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/screen_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform::x11 {

DeviceRect intersect(const DeviceRect& a, const DeviceRect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only share an edge count as disjoint, and the result is all zeros, not a
  // negative size.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

long long overlapArea(const DeviceRect& a, const DeviceRect& b) {
  const DeviceRect common = intersect(a, b);
  // Widened before multiplying, since two int sides can have a product past int.
  return static_cast<long long>(common.width) * common.height;
}

double scaleForDpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0) return 1.0;
  // 110 dpi is 4.58 quarters, rounded to 5, so 1.25.
  const double quarters = std::round(dpi / 96.0 * 4.0) / 4.0;
  // The cap holds from 768 dpi up.
  return std::clamp(quarters, 1.0, 8.0);
}

DeviceRect monitorWorkArea(const DeviceRect& monitor, const std::optional<DeviceRect>& workArea) {
  if (!workArea) return monitor;
  const DeviceRect common = intersect(monitor, *workArea);
  // A monitor starting at x 1920 beside a work area ending there is returned whole.
  return common.empty() ? monitor : common;
}

}  // namespace platform::x11

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/geometry.h"

#include <algorithm>

namespace platform {

// Multiplies the overlaps on the two axes; both must be positive, since two negative ones would
// give a positive area.
double intersectionArea(const NSRect& a, const NSRect& b) {
  double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace platform

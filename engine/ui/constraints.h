// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes a parent allows a child to take: a minimum and a maximum width and height.
// A maximum may be infinite (unbounded); a child must pick a finite size within them.
#pragma once

#include <algorithm>
#include <limits>

#include "engine/ui/geometry.h"

namespace engine {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Constraints {
  double minWidth = 0;
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;

  static Constraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static Constraints loose(Size s) { return {0, s.width, 0, s.height}; }

  friend bool operator==(const Constraints&, const Constraints&) = default;

  bool hasBoundedWidth() const { return maxWidth < kInfinity; }
  bool hasBoundedHeight() const { return maxHeight < kInfinity; }
  Constraints loosened() const { return {0, maxWidth, 0, maxHeight}; }

  Size constrain(Size s) const {
    return {std::clamp(s.width, minWidth, maxWidth), std::clamp(s.height, minHeight, maxHeight)};
  }
  // The largest size allowed, with an unbounded side taken as its minimum.
  Size biggest() const {
    return {hasBoundedWidth() ? maxWidth : minWidth, hasBoundedHeight() ? maxHeight : minHeight};
  }
  Constraints deflated(const EdgeInsets& e) const {
    double h = e.horizontal(), v = e.vertical();
    double minW = std::max(0.0, minWidth - h), minH = std::max(0.0, minHeight - v);
    return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
  }
  // Narrowed to `width` and/or `height` where given (a negative value leaves the side),
  // kept within these constraints.
  Constraints tightenedTo(double width, double height) const {
    Constraints c = *this;
    if (width >= 0) c.minWidth = c.maxWidth = std::clamp(width, minWidth, maxWidth);
    if (height >= 0) c.minHeight = c.maxHeight = std::clamp(height, minHeight, maxHeight);
    return c;
  }
};

}  // namespace engine

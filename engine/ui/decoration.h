// SPDX-License-Identifier: GPL-3.0-or-later
// The look of a box: fill, border and drop shadows, and how one look turns into another
// part of the way through an animation.
#pragma once

#include <vector>

#include "engine/ui/color.h"
#include "engine/ui/geometry.h"

namespace engine {

// The same width and colour on all four sides, drawn inside the box's edge. Width 0 draws
// nothing.
struct Border {
  double width = 0;
  Color color{};

  friend bool operator==(const Border&, const Border&) = default;
};

// A blurred copy of the box's shape, moved by `offset`, grown by `spread` and blurred by
// `blur` (a blur radius in points; the Gaussian's sigma is blur × 0.57735 + 0.5).
struct BoxShadow {
  Color color = 0xFF000000;
  Point offset{};
  double blur = 0;
  double spread = 0;

  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
  BoxShadow scaled(double f) const { return {color, offset * f, blur * f, spread * f}; }
};

using Shadows = std::vector<BoxShadow>;

// Converts a blur radius to the standard deviation of the Gaussian it stands for.
inline double blurSigma(double blur) {
  return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

inline Border lerp(const Border& a, const Border& b, double t) {
  return {lerp(a.width, b.width, t), lerp(a.color, b.color, t)};
}

inline BoxShadow lerp(const BoxShadow& a, const BoxShadow& b, double t) {
  return {lerp(a.color, b.color, t),
          {lerp(a.offset.x, b.offset.x, t), lerp(a.offset.y, b.offset.y, t)},
          lerp(a.blur, b.blur, t),
          lerp(a.spread, b.spread, t)};
}

// Pairs the shadows by position; a shadow present on one side only grows from nothing
// or shrinks to nothing (its offset, blur and spread scale with the fraction).
inline Shadows lerp(const Shadows& a, const Shadows& b, double t) {
  Shadows out;
  size_t n = std::max(a.size(), b.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (i < a.size() && i < b.size())
      out.push_back(lerp(a[i], b[i], t));
    else if (i < a.size())
      out.push_back(a[i].scaled(1 - t));
    else
      out.push_back(b[i].scaled(t));
  }
  return out;
}

inline BorderRadius lerp(const BorderRadius& a, const BorderRadius& b, double t) {
  return {lerp(a.topLeft, b.topLeft, t), lerp(a.topRight, b.topRight, t),
          lerp(a.bottomRight, b.bottomRight, t), lerp(a.bottomLeft, b.bottomLeft, t)};
}

}  // namespace engine

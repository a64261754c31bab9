// SPDX-License-Identifier: GPL-3.0-or-later
// A colour as one 32-bit value written 0xAARRGGBB, not premultiplied.
#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

struct Color {
  std::uint32_t argb = 0;

  constexpr Color() = default;
  constexpr Color(std::uint32_t value) : argb(value) {}  // NOLINT: `.fill = 0xFFCCCCCC`.

  constexpr std::uint8_t alpha() const { return argb >> 24; }
  constexpr std::uint8_t red() const { return (argb >> 16) & 0xFF; }
  constexpr std::uint8_t green() const { return (argb >> 8) & 0xFF; }
  constexpr std::uint8_t blue() const { return argb & 0xFF; }

  static constexpr Color fromArgb(int a, int r, int g, int b) {
    return Color((std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) |
                 std::uint32_t(b));
  }

  friend constexpr bool operator==(Color, Color) = default;
};

// Each channel moved from `a` towards `b` by `t`, rounded to the nearest step.
inline Color lerp(Color a, Color b, double t) {
  auto channel = [t](int from, int to) {
    int v = static_cast<int>(std::lround(from + (to - from) * t));
    return v < 0 ? 0 : v > 255 ? 255 : v;
  };
  return Color::fromArgb(channel(a.alpha(), b.alpha()), channel(a.red(), b.red()),
                         channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

}  // namespace engine

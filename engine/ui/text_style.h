// SPDX-License-Identifier: GPL-3.0-or-later
// How a text looks: family, size, weight, colour, line height, letter spacing and the
// alignment of its lines. Every field is optional; what a text's style leaves out it
// takes from the nearest `DefaultTextStyle` above it, and finally from
// `kDefaultBodyTextStyle`.
#pragma once

#include <optional>
#include <string>

#include "engine/ui/color.h"

namespace engine {

enum class TextAlign { Start, Center, End };

struct TextStyle {
  std::optional<std::string> family{};
  std::optional<double> size{};
  // 100 (thin) to 900 (black); 400 is regular, 700 bold.
  std::optional<int> weight{};
  std::optional<Color> color{};
  // The height of each line as a multiple of `size`; without it, the font's own.
  std::optional<double> height{};
  std::optional<double> letterSpacing{};
  std::optional<TextAlign> align{};

  friend bool operator==(const TextStyle&, const TextStyle&) = default;

  // This style with every field it leaves out taken from `fallback`.
  TextStyle inheriting(const TextStyle& fallback) const;
};

// The default body text style of the light theme, which every text inherits from: the
// sans-serif family, 14 points, weight 400, lines 1.43 × the size, letter spacing
// 0.25, colour 0xFF1D1B20 (near black), lines starting at the leading edge.
extern const TextStyle kDefaultBodyTextStyle;

}  // namespace engine

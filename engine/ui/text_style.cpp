// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/text_style.h"

namespace engine {

// Gives text styles their field-by-field fallback and one style with every field set, for the
// chain to end in.
const TextStyle kDefaultBodyTextStyle{
    .family = "sans-serif",
    .size = 14,
    .weight = 400,
    .color = 0xFF1D1B20,
    .height = 1.43,
    .letterSpacing = 0.25,
    .align = TextAlign::Start,
};

// Each test asks whether the optional holds a value, not whether that value is nonzero: a
// `letterSpacing` of 0 beats a fallback's 0.25.
TextStyle TextStyle::inheriting(const TextStyle& fallback) const {
  return {
      .family = family ? family : fallback.family,
      .size = size ? size : fallback.size,
      .weight = weight ? weight : fallback.weight,
      .color = color ? color : fallback.color,
      .height = height ? height : fallback.height,
      .letterSpacing = letterSpacing ? letterSpacing : fallback.letterSpacing,
      .align = align ? align : fallback.align,
  };
}

}  // namespace engine

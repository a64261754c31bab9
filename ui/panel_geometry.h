// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's geometry, in logical points: the sizes and insets its layout is built from,
// and where each key and title-bar button ends up.
//
// The layout (keyboard_window, tiko_key_button, window_mode) is built from these constants,
// and the tests, the benchmarks and the scripts (through kelvanu-panel-geometry) find the
// keys and buttons with the functions below, from the same constants. Another key size or
// another number of rows is a change here (and, for rows, in the key table); nothing else
// states where a key is.
#pragma once

#include "engine/ui/geometry.h"

namespace app {

// The window in keyboard mode (minimum, maximum and size) and in help mode.
inline constexpr engine::Size kKeyboardSize{490, 185};
inline constexpr engine::Size kHelpSize{520, 640};

// The key grid: rows of keys of one size, the first and last key of a row flush with the
// grid's side insets, the rows spread with equal gaps above, between and below them.
inline constexpr int kKeyRows = 3;
inline constexpr int kKeysPerRow = 8;
// 33 high and 33 times the golden ratio wide.
inline constexpr engine::Size kKeySize{53.39512162875, 33};
inline constexpr engine::EdgeInsets kGridInsets{.left = 10, .top = 6, .right = 10, .bottom = 10};

// The title bar across the top, with its two buttons at its right end: the help button, a
// gap, then the close button.
inline constexpr double kTitleBarHeight = 32;
inline constexpr engine::EdgeInsets kTitleBarInsets = engine::EdgeInsets::symmetric(10, 0);
inline constexpr engine::Size kTitleButtonSize{28, 22};
inline constexpr double kButtonGap = 6;

// The help page's close button, centred at the bottom of the page's inset.
inline constexpr engine::EdgeInsets kHelpInsets = engine::EdgeInsets::symmetric(18, 14);
inline constexpr engine::Size kCloseHelpSize{120, 30};

namespace panel_geometry {

inline constexpr double kGridTop = kTitleBarHeight + kGridInsets.top;
inline constexpr double kColumnGap =
    (kKeyboardSize.width - kGridInsets.left - kGridInsets.right - kKeysPerRow * kKeySize.width) /
    (kKeysPerRow - 1);
inline constexpr double kRowGap =
    (kKeyboardSize.height - kGridTop - kGridInsets.bottom - kKeyRows * kKeySize.height) /
    (kKeyRows + 1);
static_assert(kColumnGap >= 0, "the keys of a row are wider than the keyboard");
static_assert(kRowGap >= 0, "the rows of keys are taller than the keyboard below its title bar");

}  // namespace panel_geometry

// The centre of the key at `row` and `column` (from 0, top left first) in the panel.
constexpr engine::Point keyCentre(int row, int column) {
  using namespace panel_geometry;
  return {kGridInsets.left + column * (kKeySize.width + kColumnGap) + kKeySize.width / 2,
          kGridTop + kRowGap + row * (kKeySize.height + kRowGap) + kKeySize.height / 2};
}

// The centre of key `index`, counted row after row.
constexpr engine::Point keyCentre(int index) {
  return keyCentre(index / kKeysPerRow, index % kKeysPerRow);
}

// The title bar's close and help buttons in a window `width` wide.
constexpr engine::Point closeButtonCentre(double width = kKeyboardSize.width) {
  return {width - kTitleBarInsets.right - kTitleButtonSize.width / 2, kTitleBarHeight / 2};
}
constexpr engine::Point helpButtonCentre(double width = kKeyboardSize.width) {
  return {closeButtonCentre(width).x - kTitleButtonSize.width - kButtonGap, kTitleBarHeight / 2};
}

// The centre of the help page's close button.
constexpr engine::Point helpPageCloseButtonCentre() {
  return {kHelpSize.width / 2, kHelpSize.height - kHelpInsets.bottom - kCloseHelpSize.height / 2};
}

}  // namespace app

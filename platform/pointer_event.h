// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer input a window delivers to its content, and the cursor shapes content may ask for.
//
// Positions are logical points relative to the top-left corner of the window's content.
// While a button is held the window that received the press keeps receiving the pointer's
// moves and the release, also outside its area (an implicit grab, as on X11).
#pragma once

#include "platform/geometry.h"

namespace platform {

// Keys held while a pointer event happened, as bits of PointerEvent::modifiers. A window
// system that does not tell them (a Wayland surface without the keyboard) gives none.
inline constexpr unsigned kPointerModifierControl = 1u << 0;

struct PointerEvent {
  enum class Phase { Enter, Leave, Move, Down, Up, Scroll };

  Phase phase = Phase::Move;
  NSPoint position{};
  // The button pressed or released (1 = primary, 2 = middle, 3 = secondary); 0 otherwise.
  int button = 0;
  // Scroll phase only: the distance scrolled, in logical points (positive = right, down).
  double scrollDeltaX = 0;
  double scrollDeltaY = 0;
  unsigned modifiers = 0;
};

enum class CursorShape { Arrow, PointingHand };

}  // namespace platform

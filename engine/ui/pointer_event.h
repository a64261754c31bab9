// SPDX-License-Identifier: GPL-3.0-or-later
// A pointer event as the embedding delivers it to `Binding::handlePointerEvent`.
#pragma once

#include "engine/ui/geometry.h"

namespace engine {

enum class PointerPhase { Enter, Leave, Move, Down, Up, Scroll };

// The button numbers of the pointer: 1 is the primary button.
inline constexpr int kPrimaryButton = 1;

struct PointerEvent {
  PointerPhase phase = PointerPhase::Move;
  // Logical points within the surface.
  Point position{};
  // The button that went down or up (Down and Up only).
  int button = 0;
  // Scroll only: how far to move the content, in logical points; positive y scrolls
  // towards the end (the content moves up).
  Point scrollDelta{};
};

}  // namespace engine

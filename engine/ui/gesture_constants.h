// SPDX-License-Identifier: GPL-3.0-or-later
// The distances that decide what a pointer press means. They are the engine's only
// gesture thresholds, in logical points, with the values a desktop mouse wants.
#pragma once

namespace engine {

// How far the pointer may move from where the primary button went down and still end in
// a tap. A press that moves further ends in tap cancel.
inline constexpr double kTapTolerance = 18;

// How far the pointer must move, button held, before a pan starts. A pan that starts
// wins over any tap area under it, which then gets tap cancel. Small, as for a precise
// pointer: a drag of the window begins almost at once.
inline constexpr double kPanSlop = 2;

}  // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
// Easing curves for implicit animations: map the elapsed fraction of an animation's
// duration (0 to 1) to the fraction of the change shown.
#pragma once

namespace engine {

enum class Curve { Linear, EaseIn, EaseOut, EaseInOut };

// `t` is clamped to [0, 1]; every curve maps 0 to 0 and 1 to 1.
double transformCurve(Curve curve, double t);

}  // namespace engine

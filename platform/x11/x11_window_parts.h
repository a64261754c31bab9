// SPDX-License-Identifier: GPL-3.0-or-later
// What the files of X11Window share: the source indication of its EWMH requests and the
// conversion of a logical length to device pixels that the size hints and the limits
// both use.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/window_types.h"

namespace platform::x11 {

// Source indication of EWMH requests: 1 = a normal application.
inline constexpr long kSourceApplication = 1;
inline constexpr int kMaxDeviceSize = 32767;

inline int toDeviceLength(double logical, double scale) {
  if (logical >= kNoSizeLimit / 2) return kMaxDeviceSize;
  const double device = std::round(logical * scale);
  return static_cast<int>(std::clamp(device, 1.0, static_cast<double>(kMaxDeviceSize)));
}

}  // namespace platform::x11

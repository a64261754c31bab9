// SPDX-License-Identifier: GPL-3.0-or-later
// The displays and the pointer, as the UI sees them: the UI side of the
// screen-information plug-in.
#pragma once

#include <vector>

#include "engine/core/task.h"
#include "engine/ui/geometry.h"

namespace plugins {

struct Display {
  engine::Rect frame;
  // The part of the frame that panels, docks and bars leave free.
  engine::Rect visibleFrame;
  double scaleFactor = 1;
};

class ScreenInfo {
 public:
  static ScreenInfo& instance();

  // The primary display first.
  engine::Task<std::vector<Display>> getAllDisplays();
  engine::Task<Display> getPrimaryDisplay();
  engine::Task<engine::Point> getCursorScreenPoint();
};

}  // namespace plugins

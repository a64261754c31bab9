// SPDX-License-Identifier: GPL-3.0-or-later
// A vertically scrolling column: its children laid out as a column as tall as they need,
// shown through a viewport of the height the scroll column is given, and scrolled by the
// wheel. The position stays within [0, content height − viewport height]: content no
// taller than the viewport does not scroll. What lies outside the viewport is clipped.
#pragma once

#include <vector>

#include "engine/ui/element.h"
#include "engine/ui/flex.h"

namespace engine {

struct ScrollColumnOptions {
  // Where the children sit across the width; the content is always as wide as the viewport.
  CrossAxis crossAxis = CrossAxis::Center;
};

ViewPtr ScrollColumn(ScrollColumnOptions options, std::vector<ViewPtr> children);
ViewPtr ScrollColumn(std::vector<ViewPtr> children);

class ScrollColumnElement final : public SingleChildElement {
 public:
  // Moves the content by `dy` points (positive towards the end), within bounds. Returns
  // whether the position changed.
  bool scrollBy(double dy);
  double scrollOffset() const { return offset_; }
  double maxScrollOffset() const;

  void paint(PaintContext& context, Point origin) const override;
  bool hitTest(HitTestResult& result, Point local) override;

 protected:
  Size performLayout(const Constraints& constraints) override;
  Rect paintBounds() const override { return {0, 0, size().width, size().height}; }

 private:
  double offset_ = 0;
};

}  // namespace engine

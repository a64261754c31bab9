// SPDX-License-Identifier: GPL-3.0-or-later
// What views paint with. Coordinates are logical points in the surface's space; the
// implementation maps them to device pixels. Painting outside the current clip is
// discarded.
#pragma once

#include "engine/ui/color.h"
#include "engine/ui/decoration.h"
#include "engine/ui/geometry.h"

namespace engine {

class Paragraph;

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void save() = 0;
  virtual void restore() = 0;
  // Narrows the clip to `rect` until the matching `restore`.
  virtual void clipRect(const Rect& rect) = 0;
  // Narrows the clip, until the matching `restore`, to leave out the device pixels that
  // the rounded rectangle covers whole: an opaque fill of it paints them over entirely,
  // so nothing needs drawing there before it.
  virtual void clipOutCoveredPixels(const Rect& rect, const BorderRadius& radius) = 0;

  virtual void fillRect(const Rect& rect, Color color) = 0;
  virtual void fillRoundedRect(const Rect& rect, const BorderRadius& radius, Color color) = 0;
  // A border of `width` drawn inside the rounded rectangle's edge.
  virtual void strokeRoundedRect(const Rect& rect, const BorderRadius& radius, double width,
                                 Color color) = 0;
  // The blurred drop shadow of the rounded rectangle `rect`.
  virtual void drawShadow(const Rect& rect, const BorderRadius& radius,
                          const BoxShadow& shadow) = 0;
  // The paragraph with its top-left corner at `origin`, in its style's colour.
  virtual void drawParagraph(const Paragraph& paragraph, Point origin) = 0;
};

}  // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas over a Cairo context: shapes and laid-out glyphs with Cairo, and drop shadows
// blurred on an 8-bit mask (three box-blur passes each way, close to a Gaussian). Masks of
// rounded shapes, blurred or sharp, are cached by size, corner radii, blur and position
// within a pixel, so a panel of equal keys rasterises and blurs each shape once.
#pragma once

#include "engine/ui/canvas.h"

typedef struct _cairo cairo_t;

namespace engine {

class CairoCanvas final : public Canvas {
 public:
  // `cr` maps device pixels; `scale` is device pixels per logical point. Not owned.
  CairoCanvas(cairo_t* cr, double scale);
  ~CairoCanvas() override;

  void save() override;
  void restore() override;
  void clipRect(const Rect& rect) override;
  void clipOutCoveredPixels(const Rect& rect, const BorderRadius& radius) override;
  void fillRect(const Rect& rect, Color color) override;
  void fillRoundedRect(const Rect& rect, const BorderRadius& radius, Color color) override;
  void strokeRoundedRect(const Rect& rect, const BorderRadius& radius, double width,
                         Color color) override;
  void drawShadow(const Rect& rect, const BorderRadius& radius, const BoxShadow& shadow) override;
  void drawParagraph(const Paragraph& paragraph, Point origin) override;

 private:
  // Fills the rounded rectangle `shape` blurred by `sigma` (device pixels; 0: sharp).
  void paintMask(const Rect& shape, const BorderRadius& radius, double sigma, Color color);

  cairo_t* cr_;
  double scale_;
};

}  // namespace engine

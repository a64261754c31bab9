// SPDX-License-Identifier: GPL-3.0-or-later
// A shaped, laid-out block of text (Pango): measured at layout, drawn by the canvas.
//
// Fonts come from fontconfig; a family that is missing, or that lacks a character, falls
// back to another font without error. Lines break at "\n" and, when a maximum width is
// given, at word boundaries. Sizes are in logical points and do not depend on the
// device scale the text is later drawn at (metrics are not hinted).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/geometry.h"
#include "engine/ui/text_style.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace engine {

// Starts setting up the fonts (fontconfig's configuration, the font map) on a thread of
// its own, so that the first paragraph finds them ready. Optional: without it, the first
// paragraph does the work. Call it from the loop's thread, as early as possible.
void prepareFonts();

// One run of laid-out glyphs in one font, as Cairo draws them. Places are in Pango units
// (1/1024 point): the run's pen position on its line's baseline, and each glyph's offset
// from it, kept apart so that a drawing sums them in the order Pango's renderer does.
struct GlyphRun {
  struct Glyph {
    unsigned long index;
    int x, y;
  };
  cairo_scaled_font_t* font;  // a reference the paragraph holds
  int x, baseline;
  std::vector<Glyph> glyphs;
};

class Paragraph {
 public:
  // `style` is a fully resolved style (every field set, e.g. after `inheriting`).
  Paragraph(std::string_view text, const TextStyle& style);
  ~Paragraph();
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  // Lays the text out no wider than `maxWidth` (may be infinite) and gives its size: the
  // longest line's width kept within [minWidth, maxWidth], and the height of all lines.
  // Lines are aligned within that width.
  Size layout(double minWidth, double maxWidth);
  Size size() const { return size_; }
  // Where to draw the Pango layout, relative to the paragraph's top-left corner.
  Point layoutOffset() const { return shift_; }

  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }
  PangoLayout* pangoLayout() const { return layout_; }
  // The glyphs of the laid-out lines, read from the layout once, so that a repaint draws
  // them straight with Cairo. Empty with `drawnByPango` set when something in the layout
  // only Pango's renderer draws (a character no font has, drawn as a box).
  const std::vector<GlyphRun>& glyphRuns() const;
  bool drawnByPango() const;

 private:
  std::string text_;
  TextStyle style_;
  PangoLayout* layout_;
  Size size_;
  Point shift_;
  double laidOutMin_ = -1, laidOutMax_ = -1;
  void readGlyphs() const;
  void dropGlyphs() const;
  mutable std::vector<GlyphRun> glyphRuns_;
  mutable bool glyphsRead_ = false;
  mutable bool drawnByPango_ = false;
};

}  // namespace engine

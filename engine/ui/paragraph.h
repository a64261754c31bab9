// SPDX-License-Identifier: GPL-3.0-or-later
// A shaped, laid-out block of text: measured at layout, drawn by the canvas.
//
// Fonts come from fontconfig; a family that is missing, or that lacks a character, falls
// back to another font without error. Lines break at "\n" and, when a maximum width is
// given, at word boundaries. Sizes are in logical points and do not depend on the
// device scale the text is later drawn at (metrics are not hinted). The layout comes from
// the text kept across starts when it is there and still holds (text_layout_store.h),
// otherwise from Pango, in the text module; either way the glyphs are drawn with Cairo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/geometry.h"
#include "engine/ui/text_layout_store.h"
#include "engine/ui/text_shaper.h"
#include "engine/ui/text_style.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace engine {

// Starts setting up the fonts (fontconfig's configuration, Pango's font map) on a thread
// of its own, so that the first paragraph shaped finds them ready; does nothing when the
// laid-out text kept from an earlier start holds. Optional: without it, the first
// paragraph shaped does the work. Call it from the loop's thread, as early as possible
// (after `keepTextLayoutsIn`).
void prepareFonts();

// The font options every paragraph is laid out and drawn with.
TextFontOptions paragraphFontOptions();

// One run of laid-out glyphs in one font, as Cairo draws them. Places are in Pango units
// (1/1024 point): the run's pen position on its line's baseline, and each glyph's offset
// from it, kept apart so that a drawing sums them in the order Pango's renderer does.
struct GlyphRun {
  using Glyph = KeptRun::Glyph;
  cairo_scaled_font_t* font;  // a reference the paragraph holds
  int x, baseline;
  std::vector<Glyph> glyphs;
};

// Pango units per point.
inline constexpr int kTextUnitsPerPoint = 1024;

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
  // Where the lines start, relative to the paragraph's top-left corner.
  Point layoutOffset() const { return shift_; }

  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }
  // What the last layout was asked to do, as the store and the text module take it.
  TextLayoutRequest request(double minWidth, double maxWidth) const;
  // Whether the last layout came from the text kept across starts.
  bool laidOutFromKeptText() const { return source_ == LaidOutText::Source::Kept; }
  // The glyphs of the laid-out lines. Empty with `drawnByPango` set when something in the
  // layout only Pango's renderer draws (a character no font has, drawn as a box).
  const std::vector<GlyphRun>& glyphRuns() const { return glyphRuns_; }
  bool drawnByPango() const { return pangoLayout_ != nullptr; }
  // The characters no font had a glyph for.
  const std::vector<char32_t>& missingCharacters() const { return missing_; }
  // Draws through Pango's renderer, the lines' start at the current point (only when
  // `drawnByPango`).
  void drawThroughPango(cairo_t* cr) const;

 private:
  void drop();

  std::string text_;
  TextStyle style_;
  Size size_;
  Point shift_;
  double laidOutMin_ = -1, laidOutMax_ = -1;
  std::vector<GlyphRun> glyphRuns_;
  std::vector<char32_t> missing_;
  void* pangoLayout_ = nullptr;
  LaidOutText::Source source_ = LaidOutText::Source::Shaped;
};

}  // namespace engine

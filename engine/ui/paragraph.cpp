// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/paragraph.h"

#include <cairo.h>

#include <algorithm>

namespace engine {

// Turns a text and its style into something drawable: glyph runs in Cairo fonts, or a Pango layout
// when only Pango's renderer will do. layout() builds a request from the style, passes it to
// layOutText and takes over the fonts or Pango layout that come back; drop() gives them up before
// the next layout and at destruction. After a layout at most one of glyphRuns_ and pangoLayout_ is
// filled.
void prepareFonts() {
  if (textLayoutsKeptFromEarlierStart()) return;
  if (TextShaper* shaper = textShaper()) shaper->prepare();
}

TextFontOptions paragraphFontOptions() {
  // Unhinted metrics keep sizes the same at every device scale.
  return {.antialias = CAIRO_ANTIALIAS_GRAY,
          .subpixelOrder = CAIRO_SUBPIXEL_ORDER_DEFAULT,
          .hintStyle = CAIRO_HINT_STYLE_SLIGHT,
          .hintMetrics = CAIRO_HINT_METRICS_OFF};
}

Paragraph::Paragraph(std::string_view text, const TextStyle& style) : text_(text), style_(style) {}

Paragraph::~Paragraph() {
  drop();
}

void Paragraph::drop() {
  for (GlyphRun& run : glyphRuns_) cairo_scaled_font_destroy(run.font);
  glyphRuns_.clear();
  missing_.clear();
  if (pangoLayout_ != nullptr) {
    if (TextShaper* shaper = textShaper()) shaper->release(pangoLayout_);
    pangoLayout_ = nullptr;
  }
}

TextLayoutRequest Paragraph::request(double minWidth, double maxWidth) const {
  return {.text = text_,
          .family = style_.family.value_or("sans-serif"),
          .size = style_.size.value_or(14),
          .weight = std::clamp(style_.weight.value_or(400), 100, 900),
          .letterSpacing = style_.letterSpacing.value_or(0),
          .lineHeight = style_.height,
          .align = static_cast<int>(style_.align.value_or(TextAlign::Start)),
          .minWidth = minWidth,
          .maxWidth = maxWidth,
          .options = paragraphFontOptions()};
}

Size Paragraph::layout(double minWidth, double maxWidth) {
  // Text and style stay as constructed, so the two limits alone tell whether the last result still
  // holds. They begin at -1, which no non-negative limit equals, so the first such call does the
  // work.
  if (minWidth == laidOutMin_ && maxWidth == laidOutMax_) return size_;
  laidOutMin_ = minWidth;
  laidOutMax_ = maxWidth;
  drop();
  LaidOutText laidOut = layOutText(request(minWidth, maxWidth));
  const KeptParagraph& kept = laidOut.paragraph;
  size_ = {kept.width, kept.height};
  shift_ = {kept.shiftX, kept.shiftY};
  missing_ = kept.missing;
  source_ = laidOut.source;
  pangoLayout_ = laidOut.pangoLayout;
  if (pangoLayout_ != nullptr) {
    // The font references came with the result; no glyph run will hold them on this path, so they
    // are released here.
    for (cairo_scaled_font_t* font : laidOut.runFonts) cairo_scaled_font_destroy(font);
    return size_;
  }
  for (std::size_t i = 0; i < kept.runs.size() && i < laidOut.runFonts.size(); ++i) {
    const KeptRun& run = kept.runs[i];
    glyphRuns_.push_back({laidOut.runFonts[i], run.x, run.baseline, run.glyphs});
  }
  return size_;
}

void Paragraph::drawThroughPango(cairo_t* cr) const {
  if (pangoLayout_ == nullptr) return;
  if (TextShaper* shaper = textShaper()) shaper->draw(pangoLayout_, cr);
}

}  // namespace engine

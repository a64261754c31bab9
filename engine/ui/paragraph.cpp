// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/paragraph.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <system_error>
#include <thread>

namespace engine {
namespace {

// What every paragraph shapes with: fontconfig's configuration and caches, a Pango font
// map and one context. Reading fontconfig's configuration takes longer than anything
// else before the first frame, so `prepareFonts` starts it on a thread of its own while
// the program sets up its window; the first paragraph waits for it (or does the work
// itself when nothing started it). Nothing is shared while the thread runs: it makes the
// objects, and they are handed over when it has ended.
class FontSetUp {
 public:
  ~FontSetUp() {
    if (worker_.joinable()) worker_.join();
  }

  // Both run on the loop's thread only.
  void start() {
    if (started_) return;
    started_ = true;
    try {
      worker_ = std::thread([this] { context_ = makeContext(); });
    } catch (const std::system_error&) {
      // No thread to be had: the first paragraph sets the fonts up itself.
    }
  }

  PangoContext* context() {
    if (!ready_) {
      if (worker_.joinable())
        worker_.join();
      else
        context_ = makeContext();
      started_ = ready_ = true;
    }
    return context_;
  }

 private:
  static PangoContext* makeContext() {
    // Fontconfig's configuration and caches, which the font map would otherwise load
    // when the first layout asks for a font.
    FcInit();
    // A font map of our own: the default one is per thread, and this one is made on the
    // set-up thread but used on the loop's.
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    g_object_unref(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics keep sizes the same at every device scale.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(c, FALSE);
    // Absolute sizes are logical points: one point per unit.
    pango_cairo_context_set_resolution(c, 72);
    return c;
  }

  bool started_ = false;
  bool ready_ = false;
  std::thread worker_;
  PangoContext* context_ = nullptr;
};

FontSetUp& fontSetUp() {
  static FontSetUp setUp;
  return setUp;
}

// One context for every paragraph: measuring does not depend on where the text is drawn.
PangoContext* sharedContext() {
  return fontSetUp().context();
}

int pangoUnits(double points) {
  return static_cast<int>(std::lround(points * PANGO_SCALE));
}

PangoAlignment pangoAlignment(TextAlign align) {
  switch (align) {
    case TextAlign::Center:
      return PANGO_ALIGN_CENTER;
    case TextAlign::End:
      return PANGO_ALIGN_RIGHT;
    case TextAlign::Start:
      break;
  }
  return PANGO_ALIGN_LEFT;
}

}  // namespace

void prepareFonts() {
  fontSetUp().start();
}

Paragraph::Paragraph(std::string_view text, const TextStyle& style)
    : text_(text), style_(style), layout_(pango_layout_new(sharedContext())) {
  pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));

  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style_.family.value_or("sans-serif").c_str());
  pango_font_description_set_weight(
      font, static_cast<PangoWeight>(std::clamp(style_.weight.value_or(400), 100, 900)));
  pango_font_description_set_absolute_size(font, style_.size.value_or(14) * PANGO_SCALE);
  pango_layout_set_font_description(layout_, font);
  pango_font_description_free(font);

  PangoAttrList* attributes = pango_attr_list_new();
  if (style_.letterSpacing && *style_.letterSpacing != 0)
    pango_attr_list_insert(attributes,
                           pango_attr_letter_spacing_new(pangoUnits(*style_.letterSpacing)));
  if (style_.height)
    pango_attr_list_insert(attributes, pango_attr_line_height_new_absolute(
                                           pangoUnits(*style_.height * style_.size.value_or(14))));
  pango_layout_set_attributes(layout_, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
}

Paragraph::~Paragraph() {
  dropGlyphs();
  g_object_unref(layout_);
}

void Paragraph::dropGlyphs() const {
  for (GlyphRun& run : glyphRuns_) cairo_scaled_font_destroy(run.font);
  glyphRuns_.clear();
  glyphsRead_ = drawnByPango_ = false;
}

const std::vector<GlyphRun>& Paragraph::glyphRuns() const {
  if (!glyphsRead_) readGlyphs();
  return glyphRuns_;
}

bool Paragraph::drawnByPango() const {
  if (!glyphsRead_) readGlyphs();
  return drawnByPango_;
}

// Walks the lines and runs as pango_renderer_draw_layout does: each line starts at its
// logical left edge on its baseline, each run after the widths of the runs before it, and
// each glyph after the widths of the glyphs before it in its run, moved by its own offset.
void Paragraph::readGlyphs() const {
  glyphsRead_ = true;
  PangoLayoutIter* lines = pango_layout_get_iter(layout_);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(lines, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(lines);
    int runX = logical.x;
    for (GSList* l = line->runs; l != nullptr; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      PangoFont* font = run->item->analysis.font;
      cairo_scaled_font_t* scaled = PANGO_IS_CAIRO_FONT(font)
                                        ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font))
                                        : nullptr;
      // A run moved off the baseline or spaced at its ends is left to Pango's renderer.
      if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS ||
          run->y_offset != 0 || run->start_x_offset != 0 || run->end_x_offset != 0) {
        drawnByPango_ = true;
        break;
      }
      GlyphRun out{cairo_scaled_font_reference(scaled), runX, baseline, {}};
      glyphRuns_.push_back(out);
      int position = 0;
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& glyph = run->glyphs->glyphs[i];
        if (glyph.glyph == PANGO_GLYPH_EMPTY) {
          // Nothing drawn (a line break, a zero-width mark Pango removed).
        } else if (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
          // Pango draws a space it has no glyph for as nothing, any other such
          // character as a box with its code.
          if (glyph.glyph != (0x20 | PANGO_GLYPH_UNKNOWN_FLAG)) drawnByPango_ = true;
        } else {
          glyphRuns_.back().glyphs.push_back(
              {glyph.glyph, position + glyph.geometry.x_offset, glyph.geometry.y_offset});
        }
        position += glyph.geometry.width;
      }
      runX += pango_glyph_string_get_width(run->glyphs);
    }
  } while (!drawnByPango_ && pango_layout_iter_next_line(lines));
  pango_layout_iter_free(lines);
  if (drawnByPango_) {
    for (GlyphRun& run : glyphRuns_) cairo_scaled_font_destroy(run.font);
    glyphRuns_.clear();
  }
}

Size Paragraph::layout(double minWidth, double maxWidth) {
  if (minWidth == laidOutMin_ && maxWidth == laidOutMax_) return size_;
  laidOutMin_ = minWidth;
  laidOutMax_ = maxWidth;
  dropGlyphs();

  // Widths beyond this are taken as unbounded (and would not fit Pango's units).
  constexpr double kWidestWrap = 1e6;
  const bool wraps = maxWidth < kWidestWrap;
  const TextAlign align = style_.align.value_or(TextAlign::Start);
  pango_layout_set_alignment(layout_, pangoAlignment(align));
  pango_layout_set_width(layout_, wraps ? pangoUnits(maxWidth) : -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  const double natural = static_cast<double>(logical.width) / PANGO_SCALE;
  const double width = std::clamp(natural, minWidth, std::max(minWidth, maxWidth));

  // Pango aligns the lines among themselves; the block of lines is then placed within the
  // width the text takes, by the same alignment.
  const double share = align == TextAlign::Center ? 0.5 : align == TextAlign::End ? 1 : 0;
  shift_ = {-static_cast<double>(logical.x) / PANGO_SCALE + (width - natural) * share,
            -static_cast<double>(logical.y) / PANGO_SCALE};
  size_ = {width, static_cast<double>(logical.height) / PANGO_SCALE};
  return size_;
}

}  // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
// The text module: paragraphs shaped and laid out by Pango over fontconfig, handed back as
// plain glyphs and fonts (see text_shaper.h). Built as a shared library of its own, which
// the engine library opens only when it needs it, so that Pango, GLib, HarfBuzz and
// fontconfig's configuration stay out of a start whose text was laid out before.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/ui/text_shaper.h"

namespace engine {
namespace {

// What every paragraph shapes with: fontconfig's configuration and caches, a Pango font
// map and one context. Reading fontconfig's configuration takes longer than anything
// else before the first frame, so `start` runs it on a thread of its own while the
// program sets up its window; the first paragraph waits for it (or does the work itself
// when nothing started it). Nothing is shared while the thread runs: it makes the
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

int pangoUnits(double points) {
  return static_cast<int>(std::lround(points * PANGO_SCALE));
}

PangoAlignment pangoAlignment(int align) {
  switch (align) {
    case 1:
      return PANGO_ALIGN_CENTER;
    case 2:
      return PANGO_ALIGN_RIGHT;
    default:
      break;
  }
  return PANGO_ALIGN_LEFT;
}

std::array<double, 6> entries(const cairo_matrix_t& m) {
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// The font of a run as Cairo makes it again; nullopt when it cannot be written down.
std::optional<KeptFont> keptFont(PangoFont* font) {
  if (!PANGO_IS_CAIRO_FONT(font) || !PANGO_IS_FC_FONT(font)) return std::nullopt;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
    return std::nullopt;
  FcPattern* pattern = FcPatternDuplicate(pango_fc_font_get_pattern(PANGO_FC_FONT(font)));
  if (pattern == nullptr) return std::nullopt;
  // The character set and languages are large and Cairo does not read them; a face
  // object cannot be written down.
  FcPatternDel(pattern, FC_CHARSET);
  FcPatternDel(pattern, FC_LANG);
  FcPatternDel(pattern, FC_FT_FACE);
  KeptFont kept;
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
    kept.file = reinterpret_cast<const char*>(file);
  FcChar8* written = FcNameUnparse(pattern);
  FcPatternDestroy(pattern);
  if (written == nullptr || kept.file.empty()) {
    if (written) FcStrFree(written);
    return std::nullopt;
  }
  kept.pattern = reinterpret_cast<const char*>(written);
  FcStrFree(written);

  cairo_matrix_t matrix;
  cairo_scaled_font_get_font_matrix(scaled, &matrix);
  kept.fontMatrix = entries(matrix);
  cairo_scaled_font_get_ctm(scaled, &matrix);
  kept.deviceMatrix = entries(matrix);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_get_font_options(scaled, options);
  kept.options = {
      cairo_font_options_get_antialias(options), cairo_font_options_get_subpixel_order(options),
      cairo_font_options_get_hint_style(options), cairo_font_options_get_hint_metrics(options)};
  const char* variations = cairo_font_options_get_variations(options);
  const bool varied = variations != nullptr && *variations != '\0';
  cairo_font_options_destroy(options);
  // Font variations are not kept: such a font is left to Pango's renderer.
  if (varied) return std::nullopt;
  return kept;
}

// Reads the glyphs of the laid-out lines as pango_renderer_draw_layout walks them: each
// line starts at its logical left edge on its baseline, each run after the widths of the
// runs before it, and each glyph after the widths of the glyphs before it in its run,
// moved by its own offset.
void readGlyphs(PangoLayout* layout, ShapedParagraph& out) {
  KeptParagraph& kept = out.paragraph;
  std::set<char32_t> missing;
  PangoLayoutIter* lines = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(lines, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(lines);
    int runX = logical.x;
    for (GSList* l = line->runs; l != nullptr; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      std::optional<KeptFont> font = keptFont(run->item->analysis.font);
      // A run moved off the baseline or spaced at its ends is left to Pango's renderer.
      if (!font || run->y_offset != 0 || run->start_x_offset != 0 || run->end_x_offset != 0)
        kept.drawnByPango = true;
      std::uint32_t fontIndex = 0;
      if (font) {
        auto same = std::find(out.fonts.begin(), out.fonts.end(), *font);
        fontIndex = static_cast<std::uint32_t>(same - out.fonts.begin());
        if (same == out.fonts.end()) out.fonts.push_back(*font);
      }
      KeptRun keptRun{fontIndex, runX, baseline, {}};
      int position = 0;
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& glyph = run->glyphs->glyphs[i];
        if (glyph.glyph == PANGO_GLYPH_EMPTY) {
          // Nothing drawn (a line break, a zero-width mark Pango removed).
        } else if (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
          // Pango draws a space it has no glyph for as nothing, any other such
          // character as a box with its code.
          const auto character = static_cast<char32_t>(glyph.glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
          if (character != 0x20) {
            kept.drawnByPango = true;
            missing.insert(character);
          }
        } else {
          keptRun.glyphs.push_back(
              {glyph.glyph, position + glyph.geometry.x_offset, glyph.geometry.y_offset});
        }
        position += glyph.geometry.width;
      }
      kept.runs.push_back(std::move(keptRun));
      runX += pango_glyph_string_get_width(run->glyphs);
    }
  } while (pango_layout_iter_next_line(lines));
  pango_layout_iter_free(lines);
  kept.missing.assign(missing.begin(), missing.end());
  if (kept.drawnByPango) {
    kept.runs.clear();
    out.fonts.clear();
  }
}

class PangoTextShaper final : public TextShaper {
 public:
  void prepare() override { setUp_.start(); }

  ShapedParagraph shape(const TextLayoutRequest& request, bool keepLayout) override {
    PangoContext* context = setUp_.context();
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options,
                                     static_cast<cairo_antialias_t>(request.options.antialias));
    cairo_font_options_set_subpixel_order(
        options, static_cast<cairo_subpixel_order_t>(request.options.subpixelOrder));
    cairo_font_options_set_hint_style(options,
                                      static_cast<cairo_hint_style_t>(request.options.hintStyle));
    cairo_font_options_set_hint_metrics(
        options, static_cast<cairo_hint_metrics_t>(request.options.hintMetrics));
    // The context is shared: it takes the options of each request (a copy; unchanged
    // options leave its fonts as they are).
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);

    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, request.text.data(), static_cast<int>(request.text.size()));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, request.family.c_str());
    pango_font_description_set_weight(
        font, static_cast<PangoWeight>(std::clamp(request.weight, 100, 900)));
    pango_font_description_set_absolute_size(font, request.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);

    PangoAttrList* attributes = pango_attr_list_new();
    if (request.letterSpacing != 0)
      pango_attr_list_insert(attributes,
                             pango_attr_letter_spacing_new(pangoUnits(request.letterSpacing)));
    if (request.lineHeight)
      pango_attr_list_insert(attributes, pango_attr_line_height_new_absolute(
                                             pangoUnits(*request.lineHeight * request.size)));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);

    // Widths beyond this are taken as unbounded (and would not fit Pango's units).
    constexpr double kWidestWrap = 1e6;
    const bool wraps = request.maxWidth < kWidestWrap;
    pango_layout_set_alignment(layout, pangoAlignment(request.align));
    pango_layout_set_width(layout, wraps ? pangoUnits(request.maxWidth) : -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double natural = static_cast<double>(logical.width) / PANGO_SCALE;
    const double width =
        std::clamp(natural, request.minWidth, std::max(request.minWidth, request.maxWidth));

    ShapedParagraph out;
    // Pango aligns the lines among themselves; the block of lines is then placed within
    // the width the text takes, by the same alignment.
    const double share = request.align == 1 ? 0.5 : request.align == 2 ? 1 : 0;
    out.paragraph.shiftX =
        -static_cast<double>(logical.x) / PANGO_SCALE + (width - natural) * share;
    out.paragraph.shiftY = -static_cast<double>(logical.y) / PANGO_SCALE;
    out.paragraph.width = width;
    out.paragraph.height = static_cast<double>(logical.height) / PANGO_SCALE;
    readGlyphs(layout, out);
    if (keepLayout || out.paragraph.drawnByPango)
      out.layout = layout;
    else
      g_object_unref(layout);
    return out;
  }

  void draw(void* layout, cairo_t* cr) override {
    pango_cairo_show_layout(cr, static_cast<PangoLayout*>(layout));
  }

  void release(void* layout) override { g_object_unref(static_cast<PangoLayout*>(layout)); }

  std::vector<std::string> lookupFiles() override {
    setUp_.context();
    std::set<std::string> files;
    FcConfig* config = FcConfigGetCurrent();
    auto take = [&files](FcStrList* list, bool withFolder) {
      if (list == nullptr) return;
      while (FcChar8* name = FcStrListNext(list)) {
        std::string path = reinterpret_cast<const char*>(name);
        files.insert(path);
        // A file added beside the ones read changes the folder.
        if (withFolder && path.find('/') != std::string::npos)
          files.insert(path.substr(0, std::max<std::size_t>(path.rfind('/'), 1)));
      }
      FcStrListDone(list);
    };
    take(FcConfigGetConfigFiles(config), true);
    take(FcConfigGetFontDirs(config), false);
    return {files.begin(), files.end()};
  }

 private:
  FontSetUp setUp_;
};

}  // namespace
}  // namespace engine

extern "C" __attribute__((visibility("default"))) engine::TextShaper* kelvanu_text_shaper() {
  static engine::PangoTextShaper shaper;
  return &shaper;
}

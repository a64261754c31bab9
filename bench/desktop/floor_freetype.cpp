// SPDX-License-Identifier: GPL-3.0-or-later
// desktop_floor_freetype: the floor with text, drawn with the libraries under Cairo and
// Pango only. One fontconfig match for Courier New (Liberation Mono) bold, each of the
// 24 letters shaped by HarfBuzz and its glyphs rendered by FreeType (grey, light hinting)
// and blended into the panel's grey on 24 key faces; then the picture is shown and typed
// from as desktop_floor does. What any program that shows these letters must spend on
// finding and drawing the font.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <string.h>

#include "bench/desktop/floor_window.h"

namespace {

void fillRect(char* pixels, int x0, int y0, int x1, int y1, unsigned argb) {
  auto* words = reinterpret_cast<unsigned*>(pixels);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) words[y * floor_window::kWidth + x] = argb;
}

// Blends a grey coverage bitmap in dark grey over the pixels, its top-left corner at x, y.
void blend(char* pixels, const FT_Bitmap& bitmap, int x, int y) {
  auto* words = reinterpret_cast<unsigned*>(pixels);
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const int px = x + static_cast<int>(column), py = y + static_cast<int>(row);
      if (px < 0 || py < 0 || px >= floor_window::kWidth || py >= floor_window::kHeight) continue;
      const unsigned a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
      unsigned& pixel = words[py * floor_window::kWidth + px];
      unsigned out = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        const unsigned under = (pixel >> shift) & 0xff;
        out |= ((under * (255 - a) + 0x1a * a) / 255) << shift;
      }
      pixel = out;
    }
  }
}

}  // namespace

int main() {
  return floor_window::run([](char* pixels) {
    using namespace floor_window;
    if (!FcInit()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Courier New:bold"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    int index = 0;
    if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch)
      return false;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0)
      return false;
    FT_Set_Char_Size(face, 0, 20 * 64, 72, 72);
    hb_font_t* font = hb_ft_font_create_referenced(face);

    fill(pixels, kBackground);
    hb_buffer_t* buffer = hb_buffer_create();
    for (int i = 0; i < 24; ++i) {
      const double cx = keyCentreX(i % 8), cy = keyCentreY(i / 8);
      fillRect(pixels, static_cast<int>(cx - 26.7), static_cast<int>(cy - 16.5),
               static_cast<int>(cx + 26.7), static_cast<int>(cy + 16.5), 0xFFEDEDED);
      hb_buffer_reset(buffer);
      hb_buffer_add_utf8(buffer, kLetters[i], -1, 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
      double advance = 0;
      for (unsigned g = 0; g < count; ++g) advance += positions[g].x_advance / 64.0;
      double penX = cx - advance / 2;
      const double baseline = cy + 7;
      for (unsigned g = 0; g < count; ++g) {
        if (FT_Load_Glyph(face, glyphs[g].codepoint, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) != 0)
          continue;
        const FT_GlyphSlot slot = face->glyph;
        blend(pixels, slot->bitmap,
              static_cast<int>(penX + positions[g].x_offset / 64.0) + slot->bitmap_left,
              static_cast<int>(baseline - positions[g].y_offset / 64.0) - slot->bitmap_top);
        penX += positions[g].x_advance / 64.0;
      }
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return true;
  });
}

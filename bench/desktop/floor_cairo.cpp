// SPDX-License-Identifier: GPL-3.0-or-later
// desktop_floor_cairo: the floor with text, drawn the plain Cairo way. Before it connects
// it paints the panel's grey, 24 key faces and their letters (Courier New, which
// fontconfig gives as Liberation Mono, bold at 20 points, each letter measured and
// centred on its key) with Cairo's own text calls over fontconfig, then shows the picture
// and types as desktop_floor does. What a program that draws these letters through Cairo
// spends at the least: Cairo, pixman, FreeType and fontconfig, no layout library.
#include <cairo.h>

#include "bench/desktop/floor_window.h"

int main() {
  return floor_window::run([](char* pixels) {
    using namespace floor_window;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0x75 / 255.0, 0x75 / 255.0, 0x75 / 255.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "Courier New", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    for (int i = 0; i < 24; ++i) {
      const double x = keyCentreX(i % 8), y = keyCentreY(i / 8);
      cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
      cairo_rectangle(cr, x - 26.7, y - 16.5, 53.4, 33);
      cairo_fill(cr);
      cairo_text_extents_t extents;
      cairo_text_extents(cr, kLetters[i], &extents);
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      cairo_move_to(cr, x - extents.x_bearing - extents.width / 2,
                    y - extents.y_bearing - extents.height / 2);
      cairo_show_text(cr, kLetters[i]);
    }
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return ok;
  });
}

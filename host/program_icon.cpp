// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/program_icon.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {
namespace {

// The drawing is made on a 256 × 256 grid, as in the SVG.
constexpr double kGrid = 256;

void setColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                       (rgb & 0xff) / 255.0);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r, std::uint32_t rgb) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  setColour(cr, rgb);
  cairo_fill(cr);
}

void stroke(cairo_t* cr, double width, std::uint32_t rgb) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColour(cr, rgb);
  cairo_stroke(cr);
}

void draw(cairo_t* cr) {
  // The panel, and its dark title bar with rounded top corners.
  roundedRect(cr, 16, 16, 224, 224, 36, 0x757575);
  cairo_move_to(cr, 16, 70);
  cairo_line_to(cr, 16, 52);
  cairo_arc(cr, 52, 52, 36, M_PI, 3 * M_PI / 2);
  cairo_line_to(cr, 204, 16);
  cairo_arc(cr, 204, 52, 36, 3 * M_PI / 2, 2 * M_PI);
  cairo_line_to(cr, 240, 70);
  cairo_close_path(cr);
  setColour(cr, 0x444444);
  cairo_fill(cr);

  // The help button: a question mark.
  roundedRect(cr, 154, 29, 32, 28, 5, 0x34495E);
  cairo_move_to(cr, 164, 38);
  cairo_curve_to(cr, 164, 32, 176, 32, 176, 38);
  cairo_curve_to(cr, 176, 42, 170, 42, 170, 47);
  stroke(cr, 4, 0xDDDDDD);
  cairo_arc(cr, 170, 52, 2.4, 0, 2 * M_PI);
  cairo_fill(cr);

  // The close button: a cross.
  roundedRect(cr, 194, 29, 32, 28, 5, 0xC0392B);
  cairo_move_to(cr, 204, 37);
  cairo_line_to(cr, 216, 49);
  cairo_move_to(cr, 216, 37);
  cairo_line_to(cr, 204, 49);
  stroke(cr, 4.5, 0xDDDDDD);

  // Two keys with their shadows.
  for (double x : {36.0, 134.0}) roundedRect(cr, x, 90, 86, 134, 14, 0x5E5E5E);
  for (double x : {36.0, 134.0}) roundedRect(cr, x, 86, 86, 134, 14, 0xCCCCCC);

  // ɓ: a b whose stem hooks to the right at the top.
  cairo_move_to(cr, 62, 172);
  cairo_line_to(cr, 62, 116);
  cairo_curve_to(cr, 62, 104, 70, 100, 78, 100);
  cairo_curve_to(cr, 84, 100, 88, 102, 92, 106);
  cairo_move_to(cr, 62, 142);
  cairo_curve_to(cr, 66, 132, 73, 128, 81, 128);
  cairo_curve_to(cr, 93, 128, 101, 138, 101, 150);
  cairo_curve_to(cr, 101, 164, 93, 172, 81, 172);
  cairo_curve_to(cr, 73, 172, 66, 168, 62, 160);
  // ŋ: an n whose right leg runs below the line and hooks to the left.
  cairo_move_to(cr, 155, 124);
  cairo_line_to(cr, 155, 172);
  cairo_move_to(cr, 155, 142);
  cairo_curve_to(cr, 155, 130, 164, 124, 175, 124);
  cairo_curve_to(cr, 188, 124, 197, 131, 197, 145);
  cairo_line_to(cr, 197, 186);
  cairo_curve_to(cr, 197, 199, 190, 205, 180, 205);
  cairo_curve_to(cr, 174, 205, 169, 203, 166, 200);
  stroke(cr, 12, 0x212121);
}

}  // namespace

platform::IconImage programIcon(int side) {
  platform::IconImage image{.width = side, .height = side, .argb = {}};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, side / kGrid, side / kGrid);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Cairo's pixels are premultiplied; the window system wants them straight.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  image.argb.reserve(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < side; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t alpha = pixel >> 24;
      std::uint32_t straight = alpha << 24;
      if (alpha != 0) {
        for (int shift : {16, 8, 0}) {
          const std::uint32_t c = (pixel >> shift) & 0xff;
          straight |= std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha) << shift;
        }
      }
      image.argb.push_back(straight);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

std::vector<platform::IconImage> programIcons() {
  return {programIcon(32), programIcon(64)};
}

}  // namespace host

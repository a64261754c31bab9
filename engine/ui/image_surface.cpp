// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/image_surface.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine {

// Hands over to resize, which finds `image_` null from its initialiser and so has no old image to
// free.
ImageSurface::ImageSurface(Size size, double scale) {
  resize(size, scale);
}

ImageSurface::~ImageSurface() {
  if (image_) cairo_surface_destroy(image_);
}

// Replaces the image with a transparent one, so earlier pixels are gone until the next present
// delivers damage. Sizes round up to whole pixels: 100.5 points at scale 1.5 is 150.75, giving
// 151.
void ImageSurface::resize(Size size, double scale) {
  size_ = size;
  scale_ = scale;
  if (image_) cairo_surface_destroy(image_);
  image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                      static_cast<int>(std::ceil(size.width * scale)),
                                      static_cast<int>(std::ceil(size.height * scale)));
}

void ImageSurface::present(const Frame& frame, std::span<const IntRect> damage) {
  ++framesPresented_;
  lastDamage_.assign(damage.begin(), damage.end());
  // Cairo must finish pending drawing on both images before their bytes are touched directly;
  // mark_dirty below then tells it that ours changed.
  cairo_surface_flush(frame.image);
  cairo_surface_flush(image_);
  const IntRect mine{0, 0, cairo_image_surface_get_width(image_),
                     cairo_image_surface_get_height(image_)};
  const unsigned char* from = cairo_image_surface_get_data(frame.image);
  const int fromStride = cairo_image_surface_get_stride(frame.image);
  unsigned char* to = cairo_image_surface_get_data(image_);
  const int toStride = cairo_image_surface_get_stride(image_);
  for (const IntRect& r : damage) {
    // Clipped to both images, since their sizes can differ after a resize. A rectangle wholly
    // outside becomes empty and copies no rows.
    IntRect c = r.intersected(mine).intersected({0, 0, frame.width, frame.height});
    for (int y = c.y; y < c.y + c.height; ++y)
      std::memcpy(to + y * toStride + c.x * 4, from + y * fromStride + c.x * 4,
                  static_cast<size_t>(c.width) * 4);
  }
  cairo_surface_mark_dirty(image_);
}

Color ImageSurface::pixel(Point logical) const {
  // Floor, not a plain cast: -0.5 becomes -1 and is refused below instead of landing on pixel 0.
  int x = static_cast<int>(std::floor(logical.x * scale_));
  int y = static_cast<int>(std::floor(logical.y * scale_));
  int w = cairo_image_surface_get_width(image_), h = cairo_image_surface_get_height(image_);
  if (x < 0 || y < 0 || x >= w || y >= h) throw std::out_of_range("pixel outside the surface");
  cairo_surface_flush(image_);
  auto* row = cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
  std::uint32_t premultiplied = reinterpret_cast<const std::uint32_t*>(row)[x];
  int a = premultiplied >> 24;
  // A fully transparent pixel has no colour to recover, and the division below would be by zero.
  if (a == 0) return Color(0);
  // Adding a / 2 rounds to nearest: with a = 128 and c = 64, (16320 + 64) / 128 = 128.
  auto unpremultiply = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
  return Color::fromArgb(a, unpremultiply((premultiplied >> 16) & 0xFF),
                         unpremultiply((premultiplied >> 8) & 0xFF),
                         unpremultiply(premultiplied & 0xFF));
}

void ImageSurface::savePng(const std::string& path) const {
  if (cairo_surface_write_to_png(image_, path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("could not write the PNG file " + path);
}

}  // namespace engine

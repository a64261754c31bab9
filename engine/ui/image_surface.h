// SPDX-License-Identifier: GPL-3.0-or-later
// A headless surface: keeps the presented pixels in an image of its own, copying only
// the damaged rectangles of each frame (as a window backend would), so what a test reads
// is exactly what damage reporting delivered.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/color.h"
#include "engine/ui/surface.h"

namespace engine {

class ImageSurface final : public Surface {
 public:
  explicit ImageSurface(Size size, double scale = 1);
  ~ImageSurface() override;
  ImageSurface(const ImageSurface&) = delete;
  ImageSurface& operator=(const ImageSurface&) = delete;

  Size size() const override { return size_; }
  double scale() const override { return scale_; }
  void present(const Frame& frame, std::span<const IntRect> damage) override;
  void setCursor(CursorShape cursor) override { cursor_ = cursor; }
  void setPointerRegions(std::span<const IntRect> regions) override {
    pointerRegions_.assign(regions.begin(), regions.end());
  }
  const std::vector<IntRect>& pointerRegions() const { return pointerRegions_; }

  // Changes the logical size (and scale); the caller tells the binding.
  void resize(Size size, double scale);

  // The colour (not premultiplied) of the device pixel under a logical point.
  Color pixel(Point logical) const;
  // Writes the image as a PNG file; throws std::runtime_error on failure.
  void savePng(const std::string& path) const;

  CursorShape cursor() const { return cursor_; }
  int framesPresented() const { return framesPresented_; }
  const std::vector<IntRect>& lastDamage() const { return lastDamage_; }

 private:
  Size size_;
  std::vector<IntRect> pointerRegions_;
  double scale_;
  cairo_surface_t* image_ = nullptr;
  CursorShape cursor_ = CursorShape::Arrow;
  int framesPresented_ = 0;
  std::vector<IntRect> lastDamage_;
};

}  // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
// Pixels a window's content hands to the window to show.
//
// The pixels are premultiplied ARGB32 in native byte order (cairo's CAIRO_FORMAT_ARGB32),
// in device pixels: `width` × `height` device pixels cover the content at `scale` device
// pixels per logical point. A PixelBuffer only views memory its producer owns; a window
// copies what it keeps before `present` returns.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelBuffer {
  int width = 0;
  int height = 0;
  // Bytes from the start of one row to the start of the next (at least 4 × width).
  int stride = 0;
  double scale = 1.0;
  std::span<const std::uint8_t> data{};

  std::uint32_t pixel(int x, int y) const {
    const auto* row = data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
};

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// One shared-memory wl_buffer in premultiplied ARGB32 (wl_shm's ARGB8888), and whether the
// compositor still reads it.
//
// Promise: a buffer is written only while the compositor does not hold it (`busy()` is
// false); the compositor lets go of it with wl_buffer.release.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/pixel_buffer.h"

struct wl_buffer;
struct wl_shm;

namespace platform::wayland {

class ShmBuffer {
 public:
  // Null when the memory cannot be had.
  static std::unique_ptr<ShmBuffer> create(wl_shm* shm, int width, int height);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  wl_buffer* buffer() const { return buffer_; }
  bool busy() const { return busy_; }
  // The compositor holds the buffer from its attachment until its release.
  void attached() { busy_ = true; }
  void released() { busy_ = false; }

  // Copies `rect` of `pixels` (a frame of the same size) into the buffer.
  void copy(const PixelBuffer& pixels, const PixelRect& rect);
  // Regions that changed in the frame since this buffer last showed it.
  std::vector<PixelRect>& stale() { return stale_; }

 private:
  ShmBuffer() = default;

  wl_buffer* buffer_ = nullptr;
  std::uint8_t* memory_ = nullptr;
  std::size_t size_ = 0;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  bool busy_ = false;
  std::vector<PixelRect> stale_;
};

}  // namespace platform::wayland

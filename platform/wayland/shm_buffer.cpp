// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/shm_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace platform::wayland {
namespace {

// Shares pixel memory with the compositor: `create` maps an in-memory file and wraps the same file
// in a wl_buffer, and `copy` writes frame pixels into that mapping. The owner calls `attached`
// when it hands the buffer over, and this listener clears the flag on release. `copy` does not
// look at the flag, so callers check `busy()` first.
const wl_buffer_listener kBufferListener = {
    .release = [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->released(); },
};

}  // namespace

std::unique_ptr<ShmBuffer> ShmBuffer::create(wl_shm* shm, int width, int height) {
  // The limit keeps the size within the int32 that wl_shm takes: 16384 * 4 * 16384 is 1073741824.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("kelvanu-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // The compositor may read the buffer at any time: it must never shrink under it.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  // The mapping outlives the descriptor, and the wl_buffer keeps the pool's memory alive after the
  // pool object is destroyed.
  close(fd);

  std::unique_ptr<ShmBuffer> result(new ShmBuffer());
  result->buffer_ = buffer;
  result->memory_ = static_cast<std::uint8_t*>(memory);
  result->size_ = size;
  result->width_ = width;
  result->height_ = height;
  result->stride_ = stride;
  // The listener holds the heap object's address, which stays the same when the unique_ptr is
  // moved.
  wl_buffer_add_listener(buffer, &kBufferListener, result.get());
  return result;
}

ShmBuffer::~ShmBuffer() {
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
  if (memory_ != nullptr) munmap(memory_, size_);
}

// Clips `rect` to both the buffer and the frame: x = -5 with width 20 gives columns 0 to 14, 60
// bytes a row. Rows are copied one by one because the two strides may differ.
void ShmBuffer::copy(const PixelBuffer& pixels, const PixelRect& rect) {
  const int left = std::max(rect.x, 0);
  const int top = std::max(rect.y, 0);
  const int right = std::min({rect.x + rect.width, width_, pixels.width});
  const int bottom = std::min({rect.y + rect.height, height_, pixels.height});
  if (right <= left || bottom <= top) return;
  const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
  for (int row = top; row < bottom; ++row) {
    const std::uint8_t* from =
        pixels.data.data() +
        static_cast<std::size_t>(row) * static_cast<std::size_t>(pixels.stride) +
        static_cast<std::size_t>(left) * 4;
    std::uint8_t* to = memory_ + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_) +
                       static_cast<std::size_t>(left) * 4;
    std::memcpy(to, from, bytes);
  }
}

}  // namespace platform::wayland

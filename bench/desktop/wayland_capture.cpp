// SPDX-License-Identifier: GPL-3.0-or-later
// kelvanu-wayland-capture: follows what the first output shows, frame by frame, through the
// compositor's screencopy protocol, and says when the picture changes and when the
// compositor put that picture out.
//
//   kelvanu-wayland-capture [--ignore X,Y,W,H]
//
// It copies the output once at once, then again and again with copy_with_damage: the
// compositor answers that request only once it has committed a new frame of the output
// that changed something, and stamps the answer with the time of that commit. For every
// frame whose pixels (outside the ignored rectangle, in output pixels; the cursor is never
// in the copies) differ from the frame before, it prints
//
//   frame NS HASH
//
// NS being the commit's CLOCK_MONOTONIC time in nanoseconds and HASH the pixels' hash in
// hexadecimal. The first line is "ready" once the first copy is in (its frame line
// follows). Ends when its standard input closes, or with status 1 when the compositor goes
// away or refuses a copy.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-screencopy-unstable-v1-client.h"

namespace {

struct Ignore {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Capture {
  wl_shm* shm = nullptr;
  wl_output* output = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  Ignore ignore;

  zwlr_screencopy_frame_v1* frame = nullptr;
  // The buffer the frames are copied into, made at the first frame's size.
  wl_buffer* buffer = nullptr;
  void* pixels = nullptr;
  std::size_t size = 0;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;

  bool first = true;
  bool frameDone = false;
  bool failed = false;
  std::uint64_t lastHash = 0;
  std::uint64_t stampNs = 0;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* capture = static_cast<Capture*>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    capture->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && capture->output == nullptr) {
    capture->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
             version >= 2) {
    capture->manager = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 2));
  }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

bool makeBuffer(Capture& capture) {
  capture.size = static_cast<std::size_t>(capture.stride) * capture.height;
  const int fd = memfd_create("kelvanu-capture", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(capture.size)) != 0) return false;
  capture.pixels = mmap(nullptr, capture.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (capture.pixels == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(capture.shm, fd, static_cast<std::int32_t>(capture.size));
  capture.buffer = wl_shm_pool_create_buffer(
      pool, 0, static_cast<std::int32_t>(capture.width), static_cast<std::int32_t>(capture.height),
      static_cast<std::int32_t>(capture.stride), capture.format);
  wl_shm_pool_destroy(pool);
  close(fd);
  return true;
}

void onBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format,
              std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
  auto* capture = static_cast<Capture*>(data);
  if (capture->buffer == nullptr) {
    capture->format = format;
    capture->width = width;
    capture->height = height;
    capture->stride = stride;
    if (!makeBuffer(*capture)) {
      capture->failed = true;
      return;
    }
  } else if (width != capture->width || height != capture->height || stride != capture->stride ||
             format != capture->format) {
    // The output changed its mode: the figures would compare different pictures.
    std::fprintf(stderr, "kelvanu-wayland-capture: the output changed its size\n");
    capture->failed = true;
    return;
  }
  if (capture->first) {
    zwlr_screencopy_frame_v1_copy(frame, capture->buffer);
  } else {
    zwlr_screencopy_frame_v1_copy_with_damage(frame, capture->buffer);
  }
}
void onFlags(void*, zwlr_screencopy_frame_v1*, std::uint32_t) {}

std::uint64_t hashPixels(const Capture& capture) {
  const Ignore& ignore = capture.ignore;
  std::uint64_t hash = 1469598103934665603ull;
  const auto* bytes = static_cast<const std::uint8_t*>(capture.pixels);
  for (std::uint32_t y = 0; y < capture.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + y * capture.stride);
    const bool rowIgnored =
        static_cast<int>(y) >= ignore.y && static_cast<int>(y) < ignore.y + ignore.height;
    for (std::uint32_t x = 0; x < capture.width; ++x) {
      if (rowIgnored && static_cast<int>(x) >= ignore.x &&
          static_cast<int>(x) < ignore.x + ignore.width) {
        continue;
      }
      // The padding byte of an X-format pixel is no part of the picture.
      hash = (hash ^ (row[x] & 0xffffffu)) * 1099511628211ull;
    }
  }
  return hash;
}

void onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t secondsHigh,
             std::uint32_t secondsLow, std::uint32_t nanoseconds) {
  auto* capture = static_cast<Capture*>(data);
  const std::uint64_t seconds = (static_cast<std::uint64_t>(secondsHigh) << 32) | secondsLow;
  capture->stampNs = seconds * 1000000000ull + nanoseconds;
  const std::uint64_t hash = hashPixels(*capture);
  if (capture->first) std::printf("ready\n");
  if (capture->first || hash != capture->lastHash) {
    std::printf("frame %" PRIu64 " %016" PRIx64 "\n", capture->stampNs, hash);
    std::fflush(stdout);
  }
  capture->first = false;
  capture->lastHash = hash;
  capture->frameDone = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) {
  auto* capture = static_cast<Capture*>(data);
  std::fprintf(stderr, "kelvanu-wayland-capture: the compositor refused a copy\n");
  capture->failed = true;
}
void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
const zwlr_screencopy_frame_v1_listener kFrameListener = {onBuffer, onFlags, onReady, onFailed,
                                                          onDamage, nullptr, nullptr};

void requestFrame(Capture& capture) {
  capture.frameDone = false;
  capture.frame = zwlr_screencopy_manager_v1_capture_output(capture.manager, /*overlay_cursor=*/0,
                                                            capture.output);
  zwlr_screencopy_frame_v1_add_listener(capture.frame, &kFrameListener, &capture);
}

bool parseIgnore(const char* text, Ignore& ignore) {
  return std::sscanf(text, "%d,%d,%d,%d", &ignore.x, &ignore.y, &ignore.width, &ignore.height) == 4;
}

}  // namespace

int main(int argc, char** argv) {
  Capture capture;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ignore") == 0 && i + 1 < argc &&
        parseIgnore(argv[i + 1], capture.ignore)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: kelvanu-wayland-capture [--ignore X,Y,W,H]\n");
      return 2;
    }
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kelvanu-wayland-capture: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &capture);
  wl_display_roundtrip(display);
  if (capture.shm == nullptr || capture.output == nullptr || capture.manager == nullptr) {
    std::fprintf(stderr,
                 "kelvanu-wayland-capture: the compositor offers no output, shared memory or "
                 "screencopy (version 2)\n");
    return 1;
  }
  requestFrame(capture);
  wl_display_flush(display);

  pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (!capture.failed) {
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return 1;
    }
    wl_display_flush(display);
    if (poll(fds, 2, -1) < 0) {
      wl_display_cancel_read(display);
      continue;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (wl_display_read_events(display) < 0) return 1;
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return 1;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char ignored[64];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    if (capture.frameDone) {
      zwlr_screencopy_frame_v1_destroy(capture.frame);
      requestFrame(capture);
    }
  }
  if (capture.frame != nullptr) zwlr_screencopy_frame_v1_destroy(capture.frame);
  if (capture.buffer != nullptr) wl_buffer_destroy(capture.buffer);
  wl_display_disconnect(display);
  return capture.failed ? 1 : 0;
}

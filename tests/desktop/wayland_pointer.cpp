// SPDX-License-Identifier: GPL-3.0-or-later
// kelvanu-wayland-pointer: a pointer device made through the compositor's virtual-pointer
// protocol, driven by lines on standard input, so that a test's clicks reach the clients
// through the compositor as a person's would (hit testing, pointer focus, implicit grabs).
//
//   move X Y     puts the pointer on output pixel (X, Y) of the first output
//   down | up    presses or releases the primary button
//   click X Y    move, press and release
//   wheel N      N steps of the vertical wheel (negative: towards the top)
//   sync         waits until the compositor has handled every line before, prints "ok"
//
// It prints "ready" once the device exists. With -t it also prints "sent NS" as each button
// event leaves, NS being CLOCK_MONOTONIC in nanoseconds, for timing what follows a click.
// Ends at the end of its input, or with status 1 when the compositor goes away.
#include <linux/input-event-codes.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  std::uint32_t managerVersion = 0;
  int width = 0, height = 0;
};

void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  auto* globals = static_cast<Globals*>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
    globals->width = width;
    globals->height = height;
  }
}
void onGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {}
void onDone(void*, wl_output*) {}
void onScale(void*, wl_output*, std::int32_t) {}
// Bound at version 2 at most: the later events (name, description) never come.
const wl_output_listener kOutputListener = {onGeometry, onMode, onDone, onScale, nullptr, nullptr};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && globals->output == nullptr) {
    globals->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
    wl_output_add_listener(globals->output, &kOutputListener, globals);
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    globals->managerVersion = version < 2 ? version : 2;
    globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_virtual_pointer_manager_v1_interface, globals->managerVersion));
  }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

std::uint32_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

long long nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Sends what is buffered, waiting while the socket is full (a burst of lines fills it
// faster than the compositor reads); false when the compositor has gone.
bool flushAll(wl_display* display) {
  while (wl_display_flush(display) < 0) {
    if (errno != EAGAIN) return false;
    pollfd p{wl_display_get_fd(display), POLLOUT | POLLIN, -1};
    if (poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
    if ((p.revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) return false;
  }
  return true;
}

int fail(const char* message) {
  std::fprintf(stderr, "kelvanu-wayland-pointer: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool stamps = argc > 1 && std::strcmp(argv[1], "-t") == 0;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return fail("cannot connect to the Wayland display");
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  // The second round trip brings the output's mode.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
    return fail("the compositor went away");
  }
  if (globals.manager == nullptr) return fail("the compositor offers no virtual pointer");
  if (globals.seat == nullptr || globals.output == nullptr || globals.width <= 0) {
    return fail("no seat or no output");
  }
  zwlr_virtual_pointer_v1* pointer =
      globals.managerVersion >= 2
          ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                globals.manager, globals.seat, globals.output)
          : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
  if (wl_display_roundtrip(display) < 0) return fail("the compositor went away");
  std::printf("ready\n");
  std::fflush(stdout);

  const auto extentX = static_cast<std::uint32_t>(globals.width);
  const auto extentY = static_cast<std::uint32_t>(globals.height);
  auto move = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= globals.width ? globals.width - 1 : x);
    y = y < 0 ? 0 : (y >= globals.height ? globals.height - 1 : y);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y), extentX, extentY);
    zwlr_virtual_pointer_v1_frame(pointer);
  };
  auto button = [&](bool down) {
    zwlr_virtual_pointer_v1_button(
        pointer, nowMs(), BTN_LEFT,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    if (stamps) {
      flushAll(display);
      std::printf("sent %lld\n", nowNs());
      std::fflush(stdout);
    }
  };

  char line[256];
  int status = 0;
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    int x = 0, y = 0, steps = 0;
    if (std::sscanf(line, "move %d %d", &x, &y) == 2) {
      move(x, y);
    } else if (std::sscanf(line, "click %d %d", &x, &y) == 2) {
      move(x, y);
      button(true);
      button(false);
    } else if (std::strncmp(line, "down", 4) == 0) {
      button(true);
    } else if (std::strncmp(line, "up", 2) == 0) {
      button(false);
    } else if (std::sscanf(line, "wheel %d", &steps) == 1) {
      const std::uint32_t time = nowMs();
      zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
      zwlr_virtual_pointer_v1_axis_discrete(pointer, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                            wl_fixed_from_int(15 * steps), steps);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (std::strncmp(line, "sync", 4) == 0) {
      if (wl_display_roundtrip(display) < 0) {
        status = fail("the compositor went away");
        break;
      }
      std::printf("ok\n");
      std::fflush(stdout);
      continue;
    } else {
      std::fprintf(stderr, "kelvanu-wayland-pointer: unknown command: %s", line);
      continue;
    }
    if (!flushAll(display)) {
      status = fail("the compositor went away");
      break;
    }
    // Nothing is expected from the compositor, but its events are read so that its
    // buffer towards us never fills.
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && wl_display_dispatch(display) < 0) {
      status = fail("the compositor went away");
      break;
    }
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
  wl_output_destroy(globals.output);
  wl_seat_destroy(globals.seat);
  wl_registry_destroy(registry);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return status;
}

/* SPDX-License-Identifier: GPL-3.0-or-later */
/* kelvanu-virtual-pointer: clicks at points of a wlroots compositor's output through the
 * wlr virtual-pointer protocol, so that the click arrives as a person's would (XTest
 * clicks injected into XWayland are routed by its own stacking, not the compositor's).
 *
 *   kelvanu-virtual-pointer WIDTH HEIGHT X Y [X Y ...]
 *
 * WIDTH and HEIGHT are the output's size in pixels; each X Y is moved to and clicked
 * with the left button, KELVANU_CLICK_GAP_MS (default 200) apart, all from one virtual
 * pointer. Exits 0 once the compositor has taken every event. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    fprintf(stderr, "usage: kelvanu-virtual-pointer WIDTH HEIGHT X Y [X Y ...]\n");
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "kelvanu-virtual-pointer: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (manager == NULL) {
    fprintf(stderr, "kelvanu-virtual-pointer: the compositor has no virtual pointers\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
  const char* gap_text = getenv("KELVANU_CLICK_GAP_MS");
  const long gap_ms = gap_text != NULL ? atol(gap_text) : 200;
  const struct timespec gap = {gap_ms / 1000, (gap_ms % 1000) * 1000000L};
  uint32_t time = 1;
  /* A new pointer's first motion makes the compositor show a cursor and find what is
   * under it: let that settle before the first press. */
  zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, (uint32_t)atoi(argv[3]),
                                          (uint32_t)atoi(argv[4]), width, height);
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
  nanosleep(&gap, NULL);
  for (int i = 3; i + 1 < argc; i += 2) {
    if (i > 3) nanosleep(&gap, NULL);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, (uint32_t)atoi(argv[i]),
                                            (uint32_t)atoi(argv[i + 1]), width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
  }
  /* A pointer destroyed at once may take its last release with it before the client
   * under it has seen it. */
  nanosleep(&gap, NULL);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}

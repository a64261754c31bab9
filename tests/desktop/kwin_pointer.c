/* SPDX-License-Identifier: GPL-3.0-or-later */
/* kelvanu-kwin-pointer: moves and clicks KWin's pointer through its fake-input global, so
 * that a click arrives through the compositor as a person's would. KWin offers that global
 * only to a program whose desktop entry (Exec= this program's absolute path) lists it in
 * X-KDE-Wayland-Interfaces.
 *
 *   kelvanu-kwin-pointer            reads commands from standard input, one a line:
 *     click X Y     moves to (X, Y) in logical pixels and clicks the left button
 *     move X Y      moves only
 *     tclick X Y    clicks as click does, and prints "released NS": the CLOCK_MONOTONIC
 *                   nanoseconds when the release left for KWin
 *     wait MS       waits MS milliseconds
 *     sync          waits until KWin has handled everything so far, then prints "synced"
 *   Prints "ready" once the global is bound. Clicks are KELVANU_CLICK_GAP_MS (default 0)
 *   apart. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "kwin-fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;
static uint32_t fake_version;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && fake == NULL) {
    fake_version = version < 4 ? version : 4;
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_version);
  }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "kelvanu-kwin-pointer: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (fake == NULL || fake_version < 3) {
    fprintf(stderr, "kelvanu-kwin-pointer: KWin offers no fake input (version 3) here\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "Kelvanu tests", "clicks for the tests");
  if (wl_display_roundtrip(display) < 0) return 1;
  const char* gap_text = getenv("KELVANU_CLICK_GAP_MS");
  const long gap_ms = gap_text != NULL ? atol(gap_text) : 0;
  const struct timespec gap = {gap_ms / 1000, (gap_ms % 1000) * 1000000L};
  printf("ready\n");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin) != NULL) {
    double x = 0, y = 0;
    const int timed = sscanf(line, "tclick %lf %lf", &x, &y) == 2;
    if (timed || sscanf(line, "click %lf %lf", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x),
                                                      wl_fixed_from_double(y));
      if (wl_display_roundtrip(display) < 0) return 1;
      org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      if (wl_display_roundtrip(display) < 0) return 1;
      org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      struct timespec released;
      clock_gettime(CLOCK_MONOTONIC, &released);
      if (wl_display_flush(display) < 0) return 1;
      if (wl_display_roundtrip(display) < 0) return 1;
      if (timed) {
        printf("released %lld\n", (long long)released.tv_sec * 1000000000LL + released.tv_nsec);
        fflush(stdout);
      }
      if (gap_ms > 0) nanosleep(&gap, NULL);
    } else if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x),
                                                      wl_fixed_from_double(y));
      if (wl_display_roundtrip(display) < 0) return 1;
    } else if (sscanf(line, "wait %lf", &x) == 1) {
      const struct timespec pause = {(time_t)(x / 1000), (long)((long)x % 1000) * 1000000L};
      nanosleep(&pause, NULL);
    } else if (strncmp(line, "sync", 4) == 0) {
      if (wl_display_roundtrip(display) < 0) return 1;
      printf("synced\n");
      fflush(stdout);
    } else {
      fprintf(stderr, "kelvanu-kwin-pointer: unknown command: %s", line);
    }
  }
  wl_display_disconnect(display);
  return 0;
}

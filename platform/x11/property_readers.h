// SPDX-License-Identifier: GPL-3.0-or-later
// Readers for what the X server and other clients put in front of the backend: window
// properties, RandR monitors and ConfigureNotify geometry.
//
// Any client may set a property on the root window or on ours, and send us synthetic
// events, so nothing here trusts its input: each reader checks type, format, length and
// range, does its arithmetic without wrapping, and answers nothing (or a clamped value)
// for what does not fit. They are plain functions of the raw bytes Xlib handed over, so
// they can be checked, and fuzzed, without a server.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/x11/screen_geometry.h"

namespace platform::x11 {

// One reply of XGetWindowProperty, as Xlib returns it: `count` items of `format` bits,
// where 32-bit items arrive widened to one unsigned long each (sign-extended by Xlib on
// machines whose long is 64 bits).
struct PropertyBytes {
  unsigned long type = 0;
  int format = 0;
  unsigned long count = 0;
  const unsigned char* data = nullptr;
};

// The 32-bit items of a property of `type`, each cut back to 32 bits; nothing when the
// type or format differ or there is no data.
std::optional<std::vector<std::uint32_t>> cardinalsOf(const PropertyBytes& property,
                                                      unsigned long type);
// The first item of a 32-bit property of `type`.
std::optional<std::uint32_t> firstCardinalOf(const PropertyBytes& property, unsigned long type);
// A window named by a WINDOW property (first item): nothing for 0 or a value that is no
// resource id (ids use the low 29 bits).
std::optional<unsigned long> windowOf(const PropertyBytes& property, unsigned long windowType);

// The work area of the current desktop from _NET_WORKAREA (x, y, width, height per
// desktop) and _NET_CURRENT_DESKTOP, cut to the root window. A current desktop past the
// list counts as the first desktop; nothing when the list is malformed, a rectangle is
// empty or larger than X allows, or it misses the root window.
std::optional<DeviceRect> workAreaOf(const PropertyBytes& workArea,
                                     const PropertyBytes& currentDesktop, const DeviceRect& root);

// One monitor as RandR reports it.
struct MonitorReport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool primary = false;
};

// The monitors cut to the root window, the primary one first; monitors that lie off the
// root window are dropped, and the root window itself stands in when none is left.
std::vector<DeviceRect> monitorsOf(std::span<const MonitorReport> reports, const DeviceRect& root);

// The value of Xft.dpi in RESOURCE_MANAGER's text, read with Xlib's resource manager;
// nothing when missing, not a number, or outside 1 to 10000.
std::optional<double> xftDpiOf(std::string_view resources);

// `rect` moved the least needed to share at least `margin` pixels each way with one of
// `monitors` (the one nearest to it), its size kept (at least 1 x 1); where it is when it
// already does.
// Geometry that would put a window off every screen becomes geometry on one.
DeviceRect keptOnScreen(const DeviceRect& rect, std::span<const DeviceRect> monitors,
                        int margin = 32);

// Whether a window size can be real: X sizes are 1 to 32767.
bool plausibleSize(long long width, long long height);

}  // namespace platform::x11

// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the window properties and RandR monitors another X client can hand
// the X11 backend: the readers must never read outside what they were given, and what
// they answer must lie on the root window. The Xft.dpi reader is left to its table of
// hostile texts: it hands a few filtered lines to Xlib's resource manager, whose global,
// never-freed name table grows with every input and which over-reads its own pool under
// AddressSanitizer after some hundred thousand names, in Xlib rather than in our code.
#include <X11/X.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/x11/property_readers.h"

using kelvanu::fuzz::fuzzCheck;
using platform::x11::DeviceRect;

namespace {

// Takes bytes off the front of the input.
struct Input {
  const std::uint8_t* data;
  std::size_t size;

  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint32_t word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
  }
};

// A property of up to 64 items as Xlib hands it over: 32-bit items sign-extended into
// longs, in a buffer exactly as long as the items.
struct Property {
  explicit Property(Input& in) {
    const std::uint8_t kind = in.byte();
    type = (kind & 3) == 0 ? XA_STRING : (kind & 3) == 1 ? XA_ATOM : XA_CARDINAL;
    format = (kind & 4) ? 8 : 32;
    const std::size_t count = in.byte() % 65;
    for (std::size_t i = 0; i < count; ++i) {
      items.push_back(
          static_cast<unsigned long>(static_cast<long>(static_cast<std::int32_t>(in.word()))));
    }
  }
  platform::x11::PropertyBytes bytes() const {
    return {.type = type,
            .format = format,
            .count = items.size(),
            .data = items.empty() ? nullptr : reinterpret_cast<const unsigned char*>(items.data())};
  }
  unsigned long type;
  int format;
  std::vector<unsigned long> items;
};

bool inside(const DeviceRect& rect, const DeviceRect& root) {
  return rect.x >= root.x && rect.y >= root.y && rect.width > 0 && rect.height > 0 &&
         static_cast<long long>(rect.x) + rect.width <=
             static_cast<long long>(root.x) + root.width &&
         static_cast<long long>(rect.y) + rect.height <=
             static_cast<long long>(root.y) + root.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const DeviceRect root{0, 0, 1 + in.byte() * 16, 1 + in.byte() * 16};

  const Property workArea(in), current(in);
  if (const auto area = workAreaOf(workArea.bytes(), current.bytes(), root)) {
    fuzzCheck(inside(*area, root), "a work area lies on the root window");
  }
  (void)platform::x11::cardinalsOf(workArea.bytes(), XA_CARDINAL);
  if (const auto window = platform::x11::windowOf(current.bytes(), XA_CARDINAL)) {
    fuzzCheck(*window != 0 && *window < 0x20000000, "a window id is a resource id");
  }

  std::vector<platform::x11::MonitorReport> reports(in.byte() % 8);
  for (auto& report : reports) {
    report = {static_cast<int>(in.word()), static_cast<int>(in.word()), static_cast<int>(in.word()),
              static_cast<int>(in.word()), (in.byte() & 1) != 0};
  }
  const std::vector<DeviceRect> monitors = platform::x11::monitorsOf(reports, root);
  fuzzCheck(!monitors.empty(), "there is always a monitor");
  for (const DeviceRect& monitor : monitors) {
    fuzzCheck(inside(monitor, root), "a monitor lies on the root window");
  }

  const DeviceRect wild{static_cast<int>(in.word()), static_cast<int>(in.word()),
                        static_cast<int>(in.word() % 40000), static_cast<int>(in.word() % 40000)};
  const DeviceRect kept = platform::x11::keptOnScreen(wild, monitors);
  const bool onOne = std::any_of(monitors.begin(), monitors.end(), [&](const DeviceRect& m) {
    return !platform::x11::intersect(kept, m).empty();
  });
  fuzzCheck(onOne, "kept geometry shares pixels with a monitor");

  return 0;
}

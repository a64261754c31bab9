// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/property_readers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform::x11 {
namespace {

// More items than any property we read can sensibly hold; a longer one is read in part.
constexpr unsigned long kMaxItems = 1 << 16;
constexpr long long kMaxSide = 32767;

const unsigned long* longItems(const PropertyBytes& property, unsigned long type) {
  if (property.data == nullptr || property.format != 32 || property.type != type) return nullptr;
  return reinterpret_cast<const unsigned long*>(property.data);
}

long long clampCoordinate(long long value) {
  return std::clamp<long long>(value, std::numeric_limits<int>::min() / 2,
                               std::numeric_limits<int>::max() / 2);
}

DeviceRect intersectWide(long long x, long long y, long long width, long long height,
                         const DeviceRect& root) {
  const long long left = std::max<long long>(x, root.x);
  const long long top = std::max<long long>(y, root.y);
  const long long right =
      std::min<long long>(x + width, static_cast<long long>(root.x) + root.width);
  const long long bottom =
      std::min<long long>(y + height, static_cast<long long>(root.y) + root.height);
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

}  // namespace

std::optional<std::vector<std::uint32_t>> cardinalsOf(const PropertyBytes& property,
                                                      unsigned long type) {
  const unsigned long* items = longItems(property, type);
  if (items == nullptr) return std::nullopt;
  const unsigned long count = std::min(property.count, kMaxItems);
  std::vector<std::uint32_t> values;
  values.reserve(count);
  for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<std::uint32_t>(items[i]));
  return values;
}

std::optional<std::uint32_t> firstCardinalOf(const PropertyBytes& property, unsigned long type) {
  const unsigned long* items = longItems(property, type);
  if (items == nullptr || property.count < 1) return std::nullopt;
  return static_cast<std::uint32_t>(items[0]);
}

std::optional<unsigned long> windowOf(const PropertyBytes& property, unsigned long windowType) {
  const std::optional<std::uint32_t> id = firstCardinalOf(property, windowType);
  if (!id || *id == 0 || (*id & 0xE0000000u) != 0) return std::nullopt;
  return *id;
}

std::optional<DeviceRect> workAreaOf(const PropertyBytes& workArea,
                                     const PropertyBytes& currentDesktop, const DeviceRect& root) {
  const unsigned long* items = longItems(workArea, XA_CARDINAL);
  if (items == nullptr || workArea.count < 4) return std::nullopt;
  const unsigned long desktops = std::min(workArea.count, kMaxItems) / 4;
  unsigned long desktop = firstCardinalOf(currentDesktop, XA_CARDINAL).value_or(0);
  // Compared as a count of desktops, which cannot wrap the way an index times four can.
  if (desktop >= desktops) desktop = 0;
  const unsigned long* area = items + desktop * 4;
  // x and y may be negative on screens that start left of or above the origin.
  const long long x = static_cast<std::int32_t>(static_cast<std::uint32_t>(area[0]));
  const long long y = static_cast<std::int32_t>(static_cast<std::uint32_t>(area[1]));
  const long long width = static_cast<std::uint32_t>(area[2]);
  const long long height = static_cast<std::uint32_t>(area[3]);
  if (!plausibleSize(width, height)) return std::nullopt;
  const DeviceRect cut = intersectWide(x, y, width, height, root);
  if (cut.empty()) return std::nullopt;
  return cut;
}

std::vector<DeviceRect> monitorsOf(std::span<const MonitorReport> reports, const DeviceRect& root) {
  std::vector<DeviceRect> result;
  bool primaryFound = false;
  for (const MonitorReport& report : reports) {
    if (report.width <= 0 || report.height <= 0) continue;
    const DeviceRect cut = intersectWide(report.x, report.y, report.width, report.height, root);
    // A sliver of a monitor on the root window is no place to put a window on.
    if (cut.width < 16 || cut.height < 16) continue;
    if (report.primary && !primaryFound) {
      primaryFound = true;
      result.insert(result.begin(), cut);
    } else {
      result.push_back(cut);
    }
  }
  if (result.empty()) result.push_back(root);
  return result;
}

std::optional<double> xftDpiOf(std::string_view resources) {
  // Xlib's resource manager keeps every name it ever parses (its quarks are never freed)
  // and reads past its own buffers on some input, and any client can write this text. It
  // is given only the few short lines that can set a dpi: plain printable ASCII, a name
  // that ends in "dpi", no continuation; up to the first NUL.
  constexpr std::size_t kMaxLine = 256;
  constexpr int kMaxLines = 16;
  resources = resources.substr(0, resources.find('\0'));
  std::string text;
  int lines = 0;
  while (!resources.empty() && lines < kMaxLines) {
    const std::size_t end = resources.find('\n');
    const std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    if (line.size() > kMaxLine || line.ends_with('\\')) continue;
    const bool plain = std::all_of(line.begin(), line.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
    });
    std::string_view name = line.substr(0, line.find(':'));
    if (!plain || name.size() == line.size()) continue;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.ends_with("dpi") && !name.ends_with("Dpi")) continue;
    text.append(line);
    text.push_back('\n');
    ++lines;
  }
  static const bool initialised = [] {
    XrmInitialize();
    return true;
  }();
  (void)initialised;
  XrmDatabase database = XrmGetStringDatabase(text.c_str());
  if (database == nullptr) return std::nullopt;
  char* type = nullptr;
  XrmValue value{};
  std::optional<double> dpi;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr &&
      value.size > 0) {
    const std::string number(value.addr, strnlen(value.addr, value.size));
    char* end = nullptr;
    const double parsed = std::strtod(number.c_str(), &end);
    const bool whole = end != number.c_str() &&
                       std::string_view(end).find_first_not_of(" \t") == std::string_view::npos;
    if (whole && std::isfinite(parsed) && parsed >= 1 && parsed <= 10000) dpi = parsed;
  }
  XrmDestroyDatabase(database);
  return dpi;
}

DeviceRect keptOnScreen(const DeviceRect& rect, std::span<const DeviceRect> monitors, int margin) {
  if (monitors.empty()) return rect;
  const long long width = std::clamp<long long>(rect.width, 1, kMaxSide);
  const long long height = std::clamp<long long>(rect.height, 1, kMaxSide);
  const long long needX = std::min<long long>(margin, width);
  const long long needY = std::min<long long>(margin, height);
  auto overlap = [&](const DeviceRect& monitor) {
    const DeviceRect common = intersectWide(rect.x, rect.y, width, height, monitor);
    return common.width >= needX && common.height >= needY;
  };
  for (const DeviceRect& monitor : monitors) {
    if (overlap(monitor))
      return {rect.x, rect.y, static_cast<int>(width), static_cast<int>(height)};
  }
  // Move onto the monitor nearest to the rectangle's centre.
  const long long centreX = rect.x + width / 2, centreY = rect.y + height / 2;
  // Squared in floating point: a distance may need 33 bits, so its square would overflow
  // 64, and choosing the nearest monitor needs only the order of the sums.
  auto distance = [&](const DeviceRect& monitor) {
    const long long right = static_cast<long long>(monitor.x) + monitor.width;
    const long long bottom = static_cast<long long>(monitor.y) + monitor.height;
    const auto dx =
        static_cast<double>(std::max<long long>({monitor.x - centreX, 0, centreX - right}));
    const auto dy =
        static_cast<double>(std::max<long long>({monitor.y - centreY, 0, centreY - bottom}));
    return dx * dx + dy * dy;
  };
  const DeviceRect& nearest = *std::min_element(
      monitors.begin(), monitors.end(),
      [&](const DeviceRect& a, const DeviceRect& b) { return distance(a) < distance(b); });
  const long long minX = nearest.x - width + needX;
  const long long maxX = static_cast<long long>(nearest.x) + nearest.width - needX;
  const long long minY = nearest.y - height + needY;
  const long long maxY = static_cast<long long>(nearest.y) + nearest.height - needY;
  return {static_cast<int>(clampCoordinate(std::clamp<long long>(rect.x, minX, maxX))),
          static_cast<int>(clampCoordinate(std::clamp<long long>(rect.y, minY, maxY))),
          static_cast<int>(width), static_cast<int>(height)};
}

bool plausibleSize(long long width, long long height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace platform::x11

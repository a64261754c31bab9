#include "platform/x11/screen_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform::x11 {

DeviceRect intersect(const DeviceRect& a, const DeviceRect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

long long overlapArea(const DeviceRect& a, const DeviceRect& b) {
  const DeviceRect common = intersect(a, b);
  return static_cast<long long>(common.width) * common.height;
}

std::optional<double> xftDpiFromResources(std::string_view resources) {
  constexpr std::string_view kName = "Xft.dpi";
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);

    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (!line.starts_with(kName)) continue;
    line.remove_prefix(kName.size());
    const std::size_t colon = line.find_first_not_of(" \t");
    if (colon == std::string_view::npos || line[colon] != ':') continue;
    const std::string value(line.substr(colon + 1));
    char* parsedEnd = nullptr;
    const double dpi = std::strtod(value.c_str(), &parsedEnd);
    if (parsedEnd == value.c_str() || !std::isfinite(dpi) || dpi <= 0) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

double scaleForDpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0) return 1.0;
  const double quarters = std::round(dpi / 96.0 * 4.0) / 4.0;
  return std::clamp(quarters, 1.0, 8.0);
}

DeviceRect monitorWorkArea(const DeviceRect& monitor, const std::optional<DeviceRect>& workArea) {
  if (!workArea) return monitor;
  const DeviceRect common = intersect(monitor, *workArea);
  return common.empty() ? monitor : common;
}

}  // namespace platform::x11

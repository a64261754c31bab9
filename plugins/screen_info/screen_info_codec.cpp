// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/screen_info/screen_info_codec.h"

#include "plugins/screen_info/screen_info_channel.h"

namespace plugins::screen_info_channel {
namespace {

// Translates rectangles, points and displays to and from the maps sent over the channel. The
// decoders build on one another, from single numbers up to a whole display, and an absent or
// mistyped field at the bottom makes the outermost result nullopt. Encoders and decoders must
// agree on the keys.
std::optional<double> number(const engine::Value& map, std::string_view key) {
  const engine::Value* value = map.find(key);
  if (!value) return std::nullopt;
  if (value->isDouble()) return value->asDouble();
  // A whole number may arrive as an integer: a scale factor sent as 2 is read as 2.0.
  if (value->isInt()) return static_cast<double>(value->asInt64());
  return std::nullopt;
}

}  // namespace

engine::Value encodeRect(const engine::Rect& rect) {
  return engine::Value::map(
      {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}});
}

engine::Value encodePoint(const engine::Point& point) {
  return engine::Value::map({{"x", point.x}, {"y", point.y}});
}

engine::Value encodeDisplay(const Display& display) {
  return engine::Value::map({{kFrame, encodeRect(display.frame)},
                             {kVisibleFrame, encodeRect(display.visibleFrame)},
                             {kScaleFactor, display.scaleFactor}});
}

std::optional<engine::Rect> decodeRect(const engine::Value& value) {
  auto x = number(value, "x"), y = number(value, "y");
  auto width = number(value, "width"), height = number(value, "height");
  // This tests presence, not value: an x of 0 passes, while a map without "height" gives nullopt.
  if (!x || !y || !width || !height) return std::nullopt;
  return engine::Rect{*x, *y, *width, *height};
}

std::optional<engine::Point> decodePoint(const engine::Value& value) {
  auto x = number(value, "x"), y = number(value, "y");
  if (!x || !y) return std::nullopt;
  return engine::Point{*x, *y};
}

std::optional<Display> decodeDisplay(const engine::Value& value) {
  const engine::Value* frame = value.find(kFrame);
  const engine::Value* visible = value.find(kVisibleFrame);
  auto scale = number(value, kScaleFactor);
  // The pointers must be checked before decodeRect dereferences them below.
  if (!frame || !visible || !scale) return std::nullopt;
  auto f = decodeRect(*frame), v = decodeRect(*visible);
  if (!f || !v) return std::nullopt;
  return Display{*f, *v, *scale};
}

}  // namespace plugins::screen_info_channel

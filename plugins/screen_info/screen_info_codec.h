// SPDX-License-Identifier: GPL-3.0-or-later
// Displays, rectangles and points as the screen-information channel carries them.
#pragma once

#include <optional>

#include "engine/codec/value.h"
#include "plugins/screen_info/screen_info.h"

namespace plugins::screen_info_channel {

engine::Value encodeRect(const engine::Rect& rect);
engine::Value encodePoint(const engine::Point& point);
engine::Value encodeDisplay(const Display& display);

// Nullopt when `value` is not of the channel's form.
std::optional<engine::Rect> decodeRect(const engine::Value& value);
std::optional<engine::Point> decodePoint(const engine::Value& value);
std::optional<Display> decodeDisplay(const engine::Value& value);

}  // namespace plugins::screen_info_channel

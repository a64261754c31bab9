// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the screen-information channel, for both of its sides.
//
// "getAllDisplays" → a list of displays, the primary one first; "getPrimaryDisplay" → one
// display; "getCursorScreenPoint" → a point. A display is a map
// {"frame": rect, "visibleFrame": rect, "scaleFactor": double}, a rect a map
// {"x", "y", "width", "height"} of doubles and a point a map {"x", "y"}, in logical points
// with the origin at the top-left corner of the primary display.
#pragma once

namespace plugins::screen_info_channel {

inline constexpr char kName[] = "kelvanu/screen_info";
inline constexpr char kPluginKey[] = "ScreenInfoPlugin";

inline constexpr char kGetAllDisplays[] = "getAllDisplays";
inline constexpr char kGetPrimaryDisplay[] = "getPrimaryDisplay";
inline constexpr char kGetCursorScreenPoint[] = "getCursorScreenPoint";

inline constexpr char kFrame[] = "frame";
inline constexpr char kVisibleFrame[] = "visibleFrame";
inline constexpr char kScaleFactor[] = "scaleFactor";

}  // namespace plugins::screen_info_channel

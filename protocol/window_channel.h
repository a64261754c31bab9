// SPDX-License-Identifier: GPL-3.0-or-later
// The window channel, on which the UI tells the host whether its panel may take the
// keyboard focus. Both sides speak it from these names.
//
//   "setFocalisable"  a bare bool  → true
//
// Anything else, or an argument that is not a bool, gets the not-implemented reply.
#pragma once

namespace protocol::window_channel {

inline constexpr char kName[] = "morvel/fenetre";

inline constexpr char kSetFocalisable[] = "setFocalisable";

}  // namespace protocol::window_channel

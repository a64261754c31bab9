// SPDX-License-Identifier: GPL-3.0-or-later
// Maps Unicode code points to the keysyms that type them and back, for every backend that
// types through a keymap (XTest on X11, the virtual keyboard on Wayland).
//
// The conversion is libxkbcommon's: the legacy keysym where the X protocol defines one
// (Latin-1, the Latin 2–4 sets with Ŋ ŋ Ŧ ŧ Ŝ ŝ, and the other legacy sets), because some
// clients only understand those, and the Unicode keysym 0x01000000 + code point for any
// other character. Control characters have no keysym, except the few that are keys
// (Return for a line feed or a carriage return, Tab, BackSpace, Escape, Delete).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

using Keysym = std::uint32_t;

// The keysym that types `codePoint`, or nothing for a control character that is not a
// key, a surrogate, a non-character or a value above U+10FFFF.
std::optional<Keysym> keysymForCodePoint(char32_t codePoint);

// The character a keysym stands for, or nothing when it stands for none (function keys,
// keypad keys, modifiers, NoSymbol).
std::optional<char32_t> codePointForKeysym(Keysym keysym);

// The keysyms that type UTF-16 text, one per character: a surrogate pair is one
// character, a lone surrogate types U+FFFD, and characters without a keysym are left out.
std::vector<Keysym> keysymsForText(std::u16string_view units);

}  // namespace platform

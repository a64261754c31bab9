// Maps a Unicode code point to the X keysym that stands for it.
//
// The legacy keysym is returned where the X protocol defines one (Latin-1, the Latin
// 2–4 sets with Ŋ ŋ Ŧ ŧ Ŝ ŝ, and the other legacy sets), because some clients only
// understand those; any other character gets the Unicode keysym 0x01000000 + code point.
// Control characters have no keysym, except the few that are keys (Return, Tab,
// BackSpace, Escape, Delete).
#pragma once

#include <X11/X.h>

#include <optional>

namespace platform::x11 {

// The keysym that types `codePoint`, or nothing for a control character that is not a
// key, a surrogate or a value above U+10FFFF.
std::optional<KeySym> keysymForCodePoint(char32_t codePoint);

// The code point a keysym stands for, or nothing when it stands for none (function
// keys, modifiers, NoSymbol).
std::optional<char32_t> codePointForKeysym(KeySym keysym);

}  // namespace platform::x11

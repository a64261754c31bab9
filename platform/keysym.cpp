// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keysym.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace platform {
namespace {

// Function and keypad keys live in this block; the characters some of them carry depend
// on the lock state, so they never stand for a character here.
constexpr Keysym kFunctionKeyFirst = 0xff00;
constexpr Keysym kFunctionKeyLast = 0xffff;

// Covers 0x00 to 0x1f and 0x7f to 0x9f; 0xa0, the no-break space, already counts as a character.
bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

}  // namespace

std::optional<Keysym> keysymForCodePoint(char32_t codePoint) {
  switch (codePoint) {
    case U'\n':
    case U'\r':
      return XKB_KEY_Return;
    case U'\t':
      return XKB_KEY_Tab;
    case U'\b':
      return XKB_KEY_BackSpace;
    case 0x1b:
      return XKB_KEY_Escape;
    case 0x7f:
      return XKB_KEY_Delete;
    default:
      break;
  }
  // The control characters that are keys have returned from the switch above, so this turns away
  // only the others.
  if (isControl(codePoint) || codePoint > 0x10ffff ||
      (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
    return std::nullopt;
  }
  const xkb_keysym_t keysym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(codePoint));
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  return keysym;
}

std::optional<char32_t> codePointForKeysym(Keysym keysym) {
  // This must come before the conversion, which would give a character for some of these keys,
  // such as '1' for keypad 1.
  if (keysym >= kFunctionKeyFirst && keysym <= kFunctionKeyLast) return std::nullopt;
  const std::uint32_t codePoint = xkb_keysym_to_utf32(keysym);
  if (codePoint == 0 || isControl(codePoint)) return std::nullopt;
  return static_cast<char32_t>(codePoint);
}

std::vector<Keysym> keysymsForText(std::u16string_view units) {
  constexpr char32_t kReplacementCharacter = 0xfffd;
  std::vector<Keysym> keysyms;
  // Each UTF-16 unit yields one keysym at most, so this reservation is never outgrown.
  keysyms.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
        units[i + 1] <= 0xdfff) {
      // Each half carries ten bits: 0xd83d 0xde00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The
      // extra `++i` then steps over the low half, which would otherwise be read as a lone
      // surrogate.
      c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = kReplacementCharacter;
    }
    if (auto keysym = keysymForCodePoint(c)) keysyms.push_back(*keysym);
  }
  return keysyms;
}

}  // namespace platform

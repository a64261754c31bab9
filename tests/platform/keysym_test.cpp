// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keysym.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// The panel's letters and the keysyms the X11 backend typed them with before the
// conversion came from libxkbcommon: the legacy keysym where X defines one, the Unicode
// keysym otherwise.
struct LetterKeysym {
  char32_t letter;
  Keysym keysym;
};
constexpr LetterKeysym kPanelLetters[] = {
    {U'Ɓ', 0x1000181}, {U'ɓ', 0x1000253}, {U'Ɗ', 0x100018a}, {U'ɗ', 0x1000257}, {U'À', 0x00c0},
    {U'à', 0x00e0},    {U'Ñ', 0x00d1},    {U'ñ', 0x00f1},    {U'Ŋ', 0x03bd},    {U'ŋ', 0x03bf},
    {U'Ã', 0x00c3},    {U'ã', 0x00e3},    {U'Ƴ', 0x10001b3}, {U'ƴ', 0x10001b4}, {U'É', 0x00c9},
    {U'é', 0x00e9},    {U'Ë', 0x00cb},    {U'ë', 0x00eb},    {U'Ó', 0x00d3},    {U'ó', 0x00f3},
    {U'Ŝ', 0x02de},    {U'ŝ', 0x02fe},    {U'Ŧ', 0x03ac},    {U'ŧ', 0x03bc},
};

TEST(KeysymTest, PanelLettersKeepTheKeysymsTheyWereTypedWith) {
  for (const auto& [letter, keysym] : kPanelLetters) {
    SCOPED_TRACE(static_cast<std::uint32_t>(letter));
    EXPECT_EQ(keysymForCodePoint(letter), std::optional<Keysym>(keysym));
    EXPECT_EQ(codePointForKeysym(keysym), std::optional<char32_t>(letter));
  }
}

TEST(KeysymTest, TextGivesOneKeysymPerCharacter) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<Keysym> keysyms;
  };
  const Case cases[] = {
      {"panel letters", u"Ɓŋ", {0x1000181, 0x03bf}},
      {"a surrogate pair is one character", u"a\U0001F600b", {0x61, 0x101F600, 0x62}},
      {"a lone surrogate types the replacement character",
       u"\xD800x\xDC00",
       {0x100FFFD, 0x78, 0x100FFFD}},
      {"a character without a keysym is left out", u"a\x01" u"b", {0x61, 0x62}},
      {"nothing", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keysymsForText(c.text), c.keysyms);
  }
}

TEST(KeysymTest, ControlCharactersAreKeysOnlyWhereAKeyTypesThem) {
  struct Case {
    char32_t codePoint;
    std::optional<Keysym> keysym;
  };
  const Case cases[] = {
      {U'\n', 0xff0d},
      {U'\r', 0xff0d},
      {U'\t', 0xff09},
      {U'\b', 0xff08},
      {0x1b, 0xff1b},
      {0x7f, 0xffff},
      {0x00, std::nullopt},
      {0x07, std::nullopt},
      {0x85, std::nullopt},
      {0x9f, std::nullopt},
      {U' ', 0x20},
      {U'a', 0x61},
      {0xa0, 0xa0},
      {0xd800, std::nullopt},
      {0xdfff, std::nullopt},
      {0xfdd0, std::nullopt},
      {0x110000, std::nullopt},
      {0x1f600, 0x101f600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.codePoint));
    EXPECT_EQ(keysymForCodePoint(c.codePoint), c.keysym);
  }
}

TEST(KeysymTest, FunctionAndKeypadKeysStandForNoCharacter) {
  // BackSpace, Return, KP_1, KP_Enter, Shift_L, NoSymbol: a layout's keys that carry these
  // never count as typing a character, whatever the lock state would make of them.
  for (Keysym keysym : {0xff08u, 0xff0du, 0xffb1u, 0xff8du, 0xffe1u, 0u}) {
    SCOPED_TRACE(keysym);
    EXPECT_EQ(codePointForKeysym(keysym), std::nullopt);
  }
  // A character's Unicode keysym and its legacy one stand for the same character.
  EXPECT_EQ(codePointForKeysym(0x100014b), std::optional<char32_t>(U'ŋ'));
  EXPECT_EQ(codePointForKeysym(0x03bf), std::optional<char32_t>(U'ŋ'));
}

}  // namespace
}  // namespace platform

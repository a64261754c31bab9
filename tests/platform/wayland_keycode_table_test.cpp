// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/keycode_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/wayland/keymap_text.h"

namespace platform::wayland {
namespace {

constexpr std::size_t kKeycodes = kLastKeycode - kFirstKeycode + 1;

// Unicode keysyms of CJK ideographs: as many distinct characters as a test wants.
Keysym extra(std::size_t n) {
  return 0x1004e00 + static_cast<Keysym>(n);
}

TEST(KeycodeTableTest, LettersStartOnTheFirstKeycodesAndOthersGetTheNextFreeOne) {
  KeycodeTable table;
  std::uint32_t keycode = kFirstKeycode;
  for (char32_t letter : panelLetters()) {
    EXPECT_EQ(table.find(*keysymForCodePoint(letter)), std::optional<std::uint32_t>(keycode++));
  }
  const Keysym euro = *keysymForCodePoint(U'€');
  EXPECT_EQ(table.find(euro), std::nullopt);
  EXPECT_EQ(table.add(euro), kFirstKeycode + 24);
  EXPECT_EQ(table.find(euro), std::optional<std::uint32_t>(kFirstKeycode + 24));
  EXPECT_EQ(table.keysyms().size(), 25u);
}

TEST(KeycodeTableTest, AFullTableReusesTheKeyTypedLongestAgoAndNeverALetter) {
  KeycodeTable table;
  std::size_t next = 0;
  while (table.keysyms().size() < kKeycodes) table.add(extra(next++));
  // Use every key given on demand again but the second one: it is now the oldest.
  for (std::size_t n = 0; n < next; ++n) {
    if (n != 1) {
      ASSERT_TRUE(table.find(extra(n)));
    }
  }
  const std::uint32_t reused = table.add(extra(next));
  EXPECT_EQ(reused, kFirstKeycode + 24 + 1);
  EXPECT_EQ(table.find(extra(1)), std::nullopt);
  // Many more characters, one after the other: the letters keep their keycodes, and no
  // keysym ends up on two keycodes.
  for (std::size_t n = next + 1; n < next + 3 * kKeycodes; ++n) {
    ASSERT_GE(table.add(extra(n)), kFirstKeycode + 24);
  }
  std::uint32_t keycode = kFirstKeycode;
  for (char32_t letter : panelLetters()) {
    EXPECT_EQ(table.find(*keysymForCodePoint(letter)), std::optional<std::uint32_t>(keycode++));
  }
  const std::set<Keysym> distinct(table.keysyms().begin(), table.keysyms().end());
  EXPECT_EQ(distinct.size(), kKeycodes);
  EXPECT_EQ(table.keysyms().size(), kKeycodes);
}

}  // namespace
}  // namespace platform::wayland

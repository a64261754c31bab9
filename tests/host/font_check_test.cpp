// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/font_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/embedding/app_library.h"

namespace host {
namespace {

TEST(FontCheckTest, AskedForEveryCharacterOfTheText) {
  struct Case {
    const char* text;
    bool found;
  };
  // fonts-liberation2 and fonts-dejavu-core are installed with the test packages;
  // U+10FFFD is a private-use character that no font of theirs has.
  const Case cases[] = {
      {"", true},
      {"ƁɓƊɗŊŋƳƴ", true},
      {"Ɓ\xF4\x8F\xBF\xBD", false},
      // Bytes that are not UTF-8 ask for nothing.
      {"\xFF\xFEŊ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(someFontHasEveryCharacterOf(c.text), c.found) << c.text;
  }
}

#ifdef KELVANU_HAS_UI_LIBRARY
TEST(FontCheckTest, TheUiLibraryNamesTheTextOfItsKeysAndAFontHasIt) {
  auto loaded = engine::AppLibrary::load(std::string(KELVANU_BUNDLE_DIR) + "/libApp.so");
  ASSERT_TRUE(loaded) << loaded.error();
  const std::unique_ptr<engine::AppLibrary>& library = *loaded;
  EXPECT_FALSE(library->shownText().empty());
  EXPECT_FALSE(library->typedText().empty());
  EXPECT_TRUE(someFontHasEveryCharacterOf(library->shownText())) << library->shownText();
}
#endif

}  // namespace
}  // namespace host

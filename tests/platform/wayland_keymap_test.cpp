// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/keysym.h"
#include "platform/wayland/keymap_text.h"

namespace platform::wayland {
namespace {

struct ContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

std::vector<Keysym> panelKeysyms() {
  std::vector<Keysym> keysyms;
  for (char32_t letter : panelLetters()) keysyms.push_back(*keysymForCodePoint(letter));
  return keysyms;
}

// Compiles keymap text as a client of the compositor does with the keymap it is sent.
class KeymapTextTest : public ::testing::Test {
 protected:
  void compile(const std::vector<Keysym>& keysyms) {
    text = keymapText(keysyms);
    keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(keymap, nullptr) << text;
    state.reset(xkb_state_new(keymap.get()));
  }

  xkb_mod_mask_t mask(const char* name) const {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap.get(), name);
    EXPECT_NE(index, XKB_MOD_INVALID) << name;
    return xkb_mod_mask_t{1} << index;
  }

  std::unique_ptr<xkb_context, ContextDeleter> context{
      xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)};
  std::string text;
  std::unique_ptr<xkb_keymap, KeymapDeleter> keymap;
  std::unique_ptr<xkb_state, StateDeleter> state;
};

TEST_F(KeymapTextTest, EveryLetterHasItsOwnKeycodeCarryingItOnEveryLevel) {
  const std::vector<Keysym> keysyms = panelKeysyms();
  ASSERT_EQ(keysyms.size(), 24u);
  compile(keysyms);
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const xkb_keycode_t keycode = kFirstKeycode + static_cast<xkb_keycode_t>(i);
    SCOPED_TRACE(keycode);
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap.get(), keycode, 0);
    // More than one level: a program reading the core X mapping finds no lower/upper
    // pair to pick from.
    EXPECT_GE(levels, 2u);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.get(), keycode, 0, level, &syms), 1);
      EXPECT_EQ(syms[0], keysyms[i]) << "level " << level;
    }
    // No other key carries the letter.
    for (xkb_keycode_t other = kFirstKeycode; other <= kLastKeycode; ++other) {
      if (other == keycode) continue;
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), other, 0, 0, &syms);
      if (count > 0) {
        EXPECT_NE(syms[0], keysyms[i]) << "also on " << other;
      }
    }
  }
}

TEST_F(KeymapTextTest, NoLockOrModifierChangesWhatAKeyTypes) {
  const std::vector<Keysym> keysyms = panelKeysyms();
  compile(keysyms);
  struct Modifiers {
    const char* name;
    std::vector<const char*> depressed;
    std::vector<const char*> locked;
  };
  const Modifiers states[] = {
      {"none", {}, {}},
      {"Caps Lock", {}, {XKB_MOD_NAME_CAPS}},
      {"Shift held", {XKB_MOD_NAME_SHIFT}, {}},
      {"Num Lock", {}, {XKB_MOD_NAME_NUM}},
      {"Caps Lock and Shift", {XKB_MOD_NAME_SHIFT}, {XKB_MOD_NAME_CAPS}},
      {"Caps Lock and Num Lock", {}, {XKB_MOD_NAME_CAPS, XKB_MOD_NAME_NUM}},
      {"Caps, Num, Shift", {XKB_MOD_NAME_SHIFT}, {XKB_MOD_NAME_CAPS, XKB_MOD_NAME_NUM}},
      {"third level", {"Mod5"}, {}},
  };
  for (const Modifiers& modifiers : states) {
    SCOPED_TRACE(modifiers.name);
    xkb_mod_mask_t depressed = 0, locked = 0;
    for (const char* name : modifiers.depressed) depressed |= mask(name);
    for (const char* name : modifiers.locked) locked |= mask(name);
    xkb_state_update_mask(state.get(), depressed, 0, locked, 0, 0, 0);
    std::size_t i = 0;
    for (char32_t letter : panelLetters()) {
      const xkb_keycode_t keycode = kFirstKeycode + static_cast<xkb_keycode_t>(i);
      SCOPED_TRACE(static_cast<std::uint32_t>(letter));
      // The keysym a client reads, with libxkbcommon's Caps Lock case conversion, and
      // the character it types.
      EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), keycode), keysyms[i]);
      EXPECT_EQ(xkb_state_key_get_utf32(state.get(), keycode), static_cast<std::uint32_t>(letter));
      ++i;
    }
  }
}

TEST_F(KeymapTextTest, CharactersBeyondTheLettersCompileUpToTheLastKeycode) {
  // A keymap full of characters given keys on demand: named keysyms, Unicode keysyms
  // with and without a name, a character outside the Basic Multilingual Plane.
  std::vector<Keysym> keysyms = panelKeysyms();
  const char32_t extras[] = {U'€', U'ß', U'ɛ', U'ɔ', U'😀', U'"', U'\\', U'{'};
  for (char32_t extra : extras) keysyms.push_back(*keysymForCodePoint(extra));
  for (char32_t c = 0x4e00; keysyms.size() < kLastKeycode - kFirstKeycode + 1; ++c) {
    keysyms.push_back(*keysymForCodePoint(c));
  }
  compile(keysyms);
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const xkb_keycode_t keycode = kFirstKeycode + static_cast<xkb_keycode_t>(i);
    ASSERT_EQ(xkb_state_key_get_one_sym(state.get(), keycode), keysyms[i]) << "keycode " << keycode;
  }
  EXPECT_EQ(xkb_state_key_get_utf32(state.get(), kFirstKeycode + 24 + 4), 0x1f600u);
  EXPECT_EQ(xkb_keymap_max_keycode(keymap.get()), kLastKeycode);
}

}  // namespace
}  // namespace platform::wayland

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <set>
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

// Letters a keyboard for Senegalese languages types, on the keycodes taken first.
const std::u32string kLetters = U"ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ";

std::vector<KeyBinding> bindings(const std::u32string& text) {
  std::vector<KeyBinding> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    keys.push_back({.keycode = characterKeycodes()[i], .keysym = *keysymForCodePoint(text[i])});
  }
  return keys;
}

// Compiles keymap text as a client of the compositor does with the keymap it is sent.
class KeymapTextTest : public ::testing::Test {
 protected:
  void compile(const std::vector<KeyBinding>& keys) {
    text = keymapText(keys);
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
  const std::vector<KeyBinding> keys = bindings(kLetters);
  compile(keys);
  for (const KeyBinding& key : keys) {
    SCOPED_TRACE(key.keycode);
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap.get(), key.keycode, 0);
    // More than one level: a program reading the core X mapping finds no lower/upper
    // pair to pick from.
    EXPECT_GE(levels, 2u);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.get(), key.keycode, 0, level, &syms), 1);
      EXPECT_EQ(syms[0], key.keysym) << "level " << level;
    }
    // No other key carries the letter.
    for (xkb_keycode_t other = 8; other <= 255; ++other) {
      if (other == key.keycode) continue;
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), other, 0, 0, &syms);
      if (count > 0) {
        EXPECT_NE(syms[0], key.keysym) << "also on " << other;
      }
    }
  }
}

TEST_F(KeymapTextTest, AKeymapWithNoKeysYetCompiles) {
  compile({});
  EXPECT_EQ(xkb_keymap_max_keycode(keymap.get()), 255u);
}

TEST_F(KeymapTextTest, TheKeycodesAreThoseOfCharacterKeysNeverAFunctionKey) {
  // Evdev codes some programs act on whatever the keymap says: Escape, Backspace, Tab,
  // Enter, the modifiers, Space, Caps Lock, F1-F10, the keypad and what lies beyond.
  const std::set<std::uint32_t> functionKeys = {1, 14, 15, 28, 29, 42, 54, 56, 57, 58};
  std::set<std::uint32_t> seen;
  for (std::uint32_t keycode : characterKeycodes()) {
    const std::uint32_t evdev = keycode - kEvdevOffset;
    SCOPED_TRACE(evdev);
    EXPECT_FALSE(functionKeys.count(evdev));
    EXPECT_GE(evdev, 2u);
    EXPECT_LE(evdev, 86u);
    EXPECT_TRUE(evdev <= 53 || evdev == 86) << "beyond the main block";
    EXPECT_TRUE(seen.insert(keycode).second) << "twice";
  }
  EXPECT_GE(seen.size(), kLetters.size());
}

TEST_F(KeymapTextTest, NoLockOrModifierChangesWhatAKeyTypes) {
  const std::vector<KeyBinding> keys = bindings(kLetters);
  compile(keys);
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
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(static_cast<std::uint32_t>(kLetters[i]));
      // The keysym a client reads, with libxkbcommon's Caps Lock case conversion, and
      // the character it types.
      EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), keys[i].keycode), keys[i].keysym);
      EXPECT_EQ(xkb_state_key_get_utf32(state.get(), keys[i].keycode),
                static_cast<std::uint32_t>(kLetters[i]));
    }
  }
}

TEST_F(KeymapTextTest, EveryKindOfCharacterCompilesOnEveryKeycode) {
  // Named keysyms, Unicode keysyms with and without a name, a character outside the Basic
  // Multilingual Plane, the characters keymap text quotes.
  std::u32string text = U"€ßɛɔ😀\"\\{";
  for (char32_t c = 0x4e00; text.size() < characterKeycodes().size(); ++c) text += c;
  const std::vector<KeyBinding> keys = bindings(text);
  compile(keys);
  for (const KeyBinding& key : keys) {
    ASSERT_EQ(xkb_state_key_get_one_sym(state.get(), key.keycode), key.keysym)
        << "keycode " << key.keycode;
  }
  EXPECT_EQ(xkb_state_key_get_utf32(state.get(), keys[4].keycode), 0x1f600u);
}

}  // namespace
}  // namespace platform::wayland

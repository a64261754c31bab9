// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/keymap_text.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform::wayland {
namespace {

// In the order they are taken: the letter rows first, then the digits, then punctuation.
constexpr std::array<std::uint32_t, 48> kCharacterEvdevCodes = {
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25,  // Q W E R T Y U I O P
    30, 31, 32, 33, 34, 35, 36, 37, 38,      // A S D F G H J K L
    44, 45, 46, 47, 48, 49, 50,              // Z X C V B N M
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  // 1 ... 0
    12, 13, 26, 27, 39, 40, 41, 43, 51, 52, 53, 86};

constexpr std::array<std::uint32_t, kCharacterEvdevCodes.size()> kCharacterKeycodes = [] {
  std::array<std::uint32_t, kCharacterEvdevCodes.size()> keycodes{};
  for (std::size_t i = 0; i < keycodes.size(); ++i) {
    keycodes[i] = kCharacterEvdevCodes[i] + kEvdevOffset;
  }
  return keycodes;
}();

std::string keysymName(Keysym keysym) {
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) {
    // An integer is a keysym too in keymap text.
    std::snprintf(name.data(), name.size(), "0x%08x", static_cast<unsigned>(keysym));
  }
  return name.data();
}

// The section of `keymap` (text) that starts with `heading`, up to its closing brace.
std::string sectionOf(const std::string& keymap, const std::string& heading) {
  const std::size_t start = keymap.find(heading);
  if (start == std::string::npos) return {};
  int depth = 0;
  for (std::size_t i = keymap.find('{', start); i < keymap.size(); ++i) {
    if (keymap[i] == '{') ++depth;
    if (keymap[i] == '}' && --depth == 0) {
      const std::size_t end = keymap.find(';', i);
      return end == std::string::npos ? std::string{} : keymap.substr(start, end + 1 - start);
    }
  }
  return {};
}

// The compatibility map of the usual evdev keyboard, from xkeyboard-config through
// libxkbcommon. Ours has no use for one, but an X server (XWayland among them) refuses a
// keymap without a full one and goes on typing with its old keymap; a minimal one stands
// in where the data is missing.
const std::string& compatibilitySection() {
  static const std::string section = [] {
    std::string found;
    if (xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)) {
      // Missing data is handled below; it is no news for standard error.
      xkb_context_set_log_fn(context, [](xkb_context*, xkb_log_level, const char*, va_list) {});
      const xkb_rule_names names{
          .rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
      if (xkb_keymap* keymap =
              xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
          found = sectionOf(text, "xkb_compatibility");
          std::free(text);
        }
        xkb_keymap_unref(keymap);
      }
      xkb_context_unref(context);
    }
    if (found.empty()) {
      found =
          "xkb_compatibility \"kelvanu\" {\n"
          "    interpret Any + AnyOf(all) { action = SetMods(modifiers = modMapMods, clearLocks); "
          "};\n"
          "  };";
    }
    return found;
  }();
  return section;
}

}  // namespace

std::span<const std::uint32_t> characterKeycodes() {
  return kCharacterKeycodes;
}

std::string keymapText(std::span<const KeyBinding> keys) {
  std::string text;
  text.reserve(1024 + keys.size() * 96);
  text += "xkb_keymap {\n";
  text += "  xkb_keycodes \"kelvanu\" {\n";
  text += "    minimum = 8;\n";
  text += "    maximum = 255;\n";
  for (const KeyBinding& key : keys) {
    assert(key.keycode >= 8 && key.keycode <= 255 && "keycode out of the X range");
    const std::string code = std::to_string(key.keycode);
    text += "    <K" + code + "> = " + code + ";\n";
  }
  text += "  };\n";
  // Two levels with the same keysym, so that a program reading the core X mapping sees
  // no lower/upper pair to choose from; the type's modifiers (Shift, Lock, NumLock's Mod2
  // and the third level's Mod5) are all consumed, so no Caps Lock case conversion
  // applies either.
  text += "  xkb_types \"kelvanu\" {\n";
  text += "    type \"KELVANU_FIXED\" {\n";
  text += "      modifiers = Shift + Lock + Mod2 + Mod5;\n";
  text += "      map[Shift] = Level2;\n";
  text += "      map[Lock] = Level2;\n";
  text += "      map[Mod2] = Level2;\n";
  text += "      map[Mod5] = Level2;\n";
  text += "      level_name[Level1] = \"Base\";\n";
  text += "      level_name[Level2] = \"Same\";\n";
  text += "    };\n";
  text += "  };\n";
  text += "  " + compatibilitySection() + "\n";
  text += "  xkb_symbols \"kelvanu\" {\n";
  for (const KeyBinding& key : keys) {
    const std::string name = keysymName(key.keysym);
    text += "    key <K" + std::to_string(key.keycode) + "> { type = \"KELVANU_FIXED\", ";
    text += "symbols[Group1] = [ " + name + ", " + name + " ] };\n";
  }
  text += "  };\n";
  text += "};\n";
  return text;
}

}  // namespace platform::wayland

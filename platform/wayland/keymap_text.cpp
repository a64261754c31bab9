#include "platform/wayland/keymap_text.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cassert>
#include <cstdio>

namespace platform::wayland {
namespace {

constexpr std::array<char32_t, 24> kPanelLetters = {U'Ɓ', U'ɓ', U'Ɗ', U'ɗ', U'À', U'à', U'Ñ', U'ñ',
                                                    U'Ŋ', U'ŋ', U'Ã', U'ã', U'Ƴ', U'ƴ', U'É', U'é',
                                                    U'Ë', U'ë', U'Ó', U'ó', U'Ŝ', U'ŝ', U'Ŧ', U'ŧ'};

std::string keysymName(Keysym keysym) {
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) {
    // An integer is a keysym too in keymap text.
    std::snprintf(name.data(), name.size(), "0x%08x", static_cast<unsigned>(keysym));
  }
  return name.data();
}

}  // namespace

std::span<const char32_t> panelLetters() {
  return kPanelLetters;
}

std::string keymapText(std::span<const Keysym> keysyms) {
  assert(keysyms.size() <= kLastKeycode - kFirstKeycode + 1 && "more keys than keycodes");
  std::string text;
  text.reserve(1024 + keysyms.size() * 96);
  text += "xkb_keymap {\n";
  text += "  xkb_keycodes \"kelvanu\" {\n";
  text += "    minimum = " + std::to_string(kFirstKeycode - 1) + ";\n";
  text += "    maximum = " + std::to_string(kLastKeycode) + ";\n";
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const std::string code = std::to_string(kFirstKeycode + i);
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
  text += "  xkb_compatibility \"kelvanu\" {\n";
  text += "  };\n";
  text += "  xkb_symbols \"kelvanu\" {\n";
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const std::string name = keysymName(keysyms[i]);
    text += "    key <K" + std::to_string(kFirstKeycode + i) + "> { type = \"KELVANU_FIXED\", ";
    text += "symbols[Group1] = [ " + name + ", " + name + " ] };\n";
  }
  text += "  };\n";
  text += "};\n";
  return text;
}

}  // namespace platform::wayland

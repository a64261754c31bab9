// SPDX-License-Identifier: GPL-3.0-or-later
// The xkb keymap the virtual keyboard types with, as text that libxkbcommon compiles.
//
// Every key of the keymap carries one keysym on every level of a key type that consumes
// Shift, Lock, NumLock and the third-level shift, so that no lock or modifier can change
// what a key types (neither the level chosen nor a client's Caps Lock case conversion).
// Characters get keys as they are asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/keysym.h"

namespace platform::wayland {

// Keycodes in xkb's numbering (the evdev code + 8), all within what the X core protocol
// can name, so that programs on XWayland read the same keys.
inline constexpr std::uint32_t kEvdevOffset = 8;

// The keycodes the virtual keyboard types on: those of the keys that type characters on
// a real keyboard (digits, letters, punctuation). Some programs act on the evdev code of
// a key whatever its keysym (Chromium takes code 1 for Escape and 14 for Backspace);
// none takes one of these for anything but the character the keymap gives it.
std::span<const std::uint32_t> characterKeycodes();

struct KeyBinding {
  std::uint32_t keycode = 0;  // xkb numbering
  Keysym keysym = 0;
};

// The keymap text for these keys, each carrying its keysym on every level. The keycodes
// must be distinct and within 8..255.
std::string keymapText(std::span<const KeyBinding> keys);

}  // namespace platform::wayland

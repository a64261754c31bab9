// SPDX-License-Identifier: GPL-3.0-or-later
// The xkb keymap the virtual keyboard types with, as text that libxkbcommon compiles.
//
// Every key of the keymap carries one keysym on every level of a key type that consumes
// Shift, Lock, NumLock and the third-level shift, so that no lock or modifier can change
// what a key types (neither the level chosen nor a client's Caps Lock case conversion).
// The panel's letters have keys from the start; other characters get keys on demand.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/keysym.h"

namespace platform::wayland {

// Keycodes in xkb's numbering (the evdev code + 8). The top stays within what the X core
// protocol can name, so that programs on XWayland read the same keys.
inline constexpr std::uint32_t kFirstKeycode = 9;
inline constexpr std::uint32_t kLastKeycode = 255;
// The difference between an xkb keycode and the evdev code a key request carries.
inline constexpr std::uint32_t kEvdevOffset = 8;

// The letters the panel types, in its order; they get the first keycodes.
std::span<const char32_t> panelLetters();

// The keymap text for `keysyms`: keysyms[i] on keycode kFirstKeycode + i. At most
// kLastKeycode - kFirstKeycode + 1 keysyms.
std::string keymapText(std::span<const Keysym> keysyms);

}  // namespace platform::wayland

// SPDX-License-Identifier: GPL-3.0-or-later
// Which keycode of the virtual keyboard's keymap carries which keysym.
//
// Promise: the panel's letters keep the first keycodes for good; any other keysym gets the
// next free keycode, and once every keycode is taken, the one typed longest ago among
// those given on demand. A keysym is on one keycode only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/keysym.h"

namespace platform::wayland {

class KeycodeTable {
 public:
  // The panel's letters on their keycodes.
  KeycodeTable();

  // The keycode that carries `keysym`, if one does; counts as a use of it.
  std::optional<std::uint32_t> find(Keysym keysym);
  // Gives `keysym`, which no keycode carries, a keycode; the keymap changes.
  std::uint32_t add(Keysym keysym);

  // keysyms()[i] is on keycode kFirstKeycode + i.
  std::span<const Keysym> keysyms() const { return keysyms_; }

 private:
  std::vector<Keysym> keysyms_;
  std::size_t fixed_ = 0;
  // For the keycodes given on demand: when each was last used.
  std::vector<std::uint64_t> lastUse_;
  std::uint64_t uses_ = 0;
};

}  // namespace platform::wayland

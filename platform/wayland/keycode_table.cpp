// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/keycode_table.h"

#include <algorithm>

#include "platform/wayland/keymap_text.h"

namespace platform::wayland {
namespace {

// Maps keysyms to keycodes by their position in one vector, so a lookup is a linear search plus an
// offset. The constructor fills the front, `fixed_` marks where that part ends, and `lastUse_`
// runs parallel to the rest, stamped from a growing counter by both `find` and `add`.
constexpr std::size_t kCapacity = kLastKeycode - kFirstKeycode + 1;

std::uint32_t keycodeAt(std::size_t index) {
  return kFirstKeycode + static_cast<std::uint32_t>(index);
}

}  // namespace

KeycodeTable::KeycodeTable() {
  for (char32_t letter : panelLetters()) {
    // A letter without a keysym takes no keycode; the next one moves up.
    if (auto keysym = keysymForCodePoint(letter)) keysyms_.push_back(*keysym);
  }
  fixed_ = keysyms_.size();
}

std::optional<std::uint32_t> KeycodeTable::find(Keysym keysym) {
  const auto found = std::find(keysyms_.begin(), keysyms_.end(), keysym);
  if (found == keysyms_.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(found - keysyms_.begin());
  if (index >= fixed_) lastUse_[index - fixed_] = ++uses_;
  return keycodeAt(index);
}

std::uint32_t KeycodeTable::add(Keysym keysym) {
  std::size_t index = keysyms_.size();
  if (index < kCapacity) {
    keysyms_.push_back(keysym);
    lastUse_.push_back(0);
  } else {
    // With `fixed_` at 30 and stamps 7, 3, 9, the minimum is at 1, so index 31 is rebound and its
    // old keysym is no longer found.
    index = fixed_ + static_cast<std::size_t>(std::min_element(lastUse_.begin(), lastUse_.end()) -
                                              lastUse_.begin());
    keysyms_[index] = keysym;
  }
  lastUse_[index - fixed_] = ++uses_;
  return keycodeAt(index);
}

}  // namespace platform::wayland

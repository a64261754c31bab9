// SPDX-License-Identifier: GPL-3.0-or-later
// Types characters through one virtual keyboard, made once and kept for the program's life
// (a client sees a focus change each time the keyboard it reads changes, and a keyboard
// made just before a key loses that key in some toolkits).
//
// Promise: each character is a press and a release of a keycode that carries its keysym on
// every level, with no modifiers. The keymap grows as characters are asked for: one that
// has no keycode yet gets one in a new keymap, which also binds the other characters
// waiting behind it to free keycodes, so a burst of new letters costs one change. The
// policy of KeycodePool holds: characters go out in the order they were asked for, a
// keycode is not rebound within `rebindGuard` of its last press, and a keymap change never
// comes sooner than `remapSpacing` after the one before, so that a program on XWayland has
// read each mapping before the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/keycode_pool.h"
#include "platform/keysym.h"
#include "platform/run_loop.h"

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace platform::wayland {

class VirtualKeyboard {
 public:
  struct Options {
    Duration rebindGuard = std::chrono::milliseconds(50);
    Duration remapSpacing = std::chrono::milliseconds(50);
  };

  // `flush` sends the requests made so far to the compositor; `canSend` says whether the
  // connection takes more now (false while the compositor does not read what it was sent).
  VirtualKeyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
                  std::function<void()> flush, std::function<bool()> canSend, Options options);
  ~VirtualKeyboard();
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  bool exists() const { return keyboard_ != nullptr; }
  // Types the characters of `units` (UTF-16; a lone surrogate types U+FFFD).
  void type(std::u16string_view units);
  // Binds ahead, to free keycodes, the characters of `units` that have none yet, in one
  // new keymap: characters about to be typed, so that typing them changes nothing.
  void prepare(std::u16string_view units);
  bool hasPending() const { return pool_.hasPending(); }
  // Goes on typing once the connection takes more again.
  void resume() { pool_.resume(); }

 private:
  Duration typeHead(Keysym keysym);
  // Binds `keysym` (and, to free keycodes, the other characters waiting) and sends the
  // new keymap; says whether the compositor was sent it.
  bool bindAndUpload(std::uint32_t keycode, Keysym keysym);
  // Binds each keysym that has no keycode to a free one, while there is one; appends the
  // keycodes bound to `bound`.
  void bindToFreeKeycodes(const std::vector<Keysym>& keysyms, std::vector<std::uint32_t>& bound);
  // Sends the keymap; when it cannot be sent, forgets the bindings of `bound`.
  bool uploadOrForget(const std::vector<std::uint32_t>& bound);
  bool uploadKeymap();
  void press(std::uint32_t keycode);

  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::function<void()> flush_;
  std::function<bool()> canSend_;
  Options options_;
  KeycodePool pool_;
};

}  // namespace platform::wayland

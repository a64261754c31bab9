// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/virtual_keyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/wayland/keymap_text.h"
#include "platform/wayland/protocols/virtual-keyboard-unstable-v1-client.h"

namespace platform::wayland {
namespace {

std::uint32_t milliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TimePoint loopNow() {
  return hasRunLoop() ? runLoop().now() : Clock::now();
}

}  // namespace

VirtualKeyboard::VirtualKeyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
                                 std::function<void()> flush, std::function<bool()> canSend,
                                 Options options)
    : flush_(std::move(flush)),
      canSend_(std::move(canSend)),
      options_(options),
      pool_({.rebindGuard = options.rebindGuard, .remapSpacing = options.remapSpacing},
            [this](Keysym keysym) { return typeHead(keysym); }) {
  for (std::uint32_t keycode : characterKeycodes()) pool_.addKeycode(keycode);
  if (manager == nullptr || seat == nullptr) return;
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  if (!uploadKeymap()) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    keyboard_ = nullptr;
    return;
  }
  // The keyboard starts, and stays, with no modifier pressed, latched or locked.
  zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  flush_();
}

VirtualKeyboard::~VirtualKeyboard() {
  if (keyboard_ != nullptr) {
    // Characters still queued were asked for: send them, waiting out the spacing between
    // keymaps here since the loop will not run for us any more.
    pool_.drain(std::max(options_.rebindGuard, options_.remapSpacing));
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    flush_();
  }
}

bool VirtualKeyboard::uploadKeymap() {
  std::vector<KeyBinding> keys;
  for (const KeycodePool::Slot& slot : pool_.slots()) {
    if (slot.keysym != 0) keys.push_back({.keycode = slot.keycode, .keysym = slot.keysym});
  }
  const std::string text = keymapText(keys);
  // The compositor reads a NUL-terminated string of `size` bytes.
  const std::size_t size = text.size() + 1;
  const int fd = memfd_create("kelvanu-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t done = 0; written && done < size;) {
    const ssize_t n = write(fd, text.c_str() + done, size - done);
    if (n <= 0)
      written = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (written) {
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
  }
  // The request carries its own copy of the descriptor.
  close(fd);
  if (written) pool_.remapped(loopNow());
  return written;
}

void VirtualKeyboard::type(std::u16string_view units) {
  if (keyboard_ == nullptr) return;
  const std::vector<Keysym> keysyms = keysymsForText(units);
  pool_.enqueue(keysyms);
}

void VirtualKeyboard::prepare(std::u16string_view units) {
  if (keyboard_ == nullptr || !canSend_()) return;
  std::vector<std::uint32_t> bound;
  bindToFreeKeycodes(keysymsForText(units), bound);
  if (!bound.empty() && uploadOrForget(bound)) flush_();
}

void VirtualKeyboard::bindToFreeKeycodes(const std::vector<Keysym>& keysyms,
                                         std::vector<std::uint32_t>& bound) {
  for (Keysym keysym : keysyms) {
    if (pool_.find(keysym)) continue;
    const auto& slots = pool_.slots();
    const auto free = std::find_if(slots.begin(), slots.end(),
                                   [](const KeycodePool::Slot& slot) { return slot.keysym == 0; });
    if (free == slots.end()) break;
    bound.push_back(free->keycode);
    pool_.bind(free->keycode, keysym);
  }
}

bool VirtualKeyboard::uploadOrForget(const std::vector<std::uint32_t>& bound) {
  if (uploadKeymap()) return true;
  // The compositor keeps the keymap it has; so do we.
  for (std::uint32_t code : bound) pool_.bind(code, 0);
  return false;
}

bool VirtualKeyboard::bindAndUpload(std::uint32_t keycode, Keysym keysym) {
  std::vector<std::uint32_t> bound{keycode};
  pool_.bind(keycode, keysym);
  // Binding the characters waiting behind this one costs nothing more where a keycode is
  // free: they come with the same keymap instead of one each.
  bindToFreeKeycodes({pool_.pending().begin(), pool_.pending().end()}, bound);
  return uploadOrForget(bound);
}

Duration VirtualKeyboard::typeHead(Keysym keysym) {
  // A compositor that does not read would have the requests pile up in the connection
  // until it breaks: the rest waits for `resume`.
  if (!canSend_()) return KeycodePool::kStalled;
  std::optional<std::uint32_t> keycode = pool_.find(keysym);
  if (!keycode) {
    const auto choice = pool_.choose(loopNow());
    if (!choice) return Duration::zero();
    if (choice->wait > Duration::zero()) return choice->wait;
    // The character is dropped when the keymap cannot be sent.
    if (!bindAndUpload(choice->keycode, keysym)) return Duration::zero();
    keycode = choice->keycode;
  }
  press(*keycode);
  pool_.pressed(*keycode, loopNow());
  flush_();
  return Duration::zero();
}

void VirtualKeyboard::press(std::uint32_t keycode) {
  const std::uint32_t key = keycode - kEvdevOffset;
  const std::uint32_t time = milliseconds();
  zwp_virtual_keyboard_v1_key(keyboard_, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
}

}  // namespace platform::wayland

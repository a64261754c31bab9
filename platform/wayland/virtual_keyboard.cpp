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

// What keycodeFor gives for a character that cannot be typed at all.
constexpr std::uint32_t kNoKeycode = 0;

std::uint32_t milliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

VirtualKeyboard::VirtualKeyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
                                 std::function<void()> flush, std::function<bool()> canSend,
                                 Options options)
    : flush_(std::move(flush)), canSend_(std::move(canSend)), options_(options) {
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
  if (timer_ != 0 && hasRunLoop()) runLoop().cancelTimer(timer_);
  if (keyboard_ != nullptr) {
    // Characters still queued were asked for: send them, without the spacing between
    // keymaps that the loop would have waited out.
    while (!queue_.empty()) {
      const std::size_t before = queue_.size();
      lastRemap_ = {};
      pump();
      if (queue_.size() == before) break;
    }
    if (timer_ != 0 && hasRunLoop()) runLoop().cancelTimer(timer_);
    timer_ = 0;
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    flush_();
  }
}

bool VirtualKeyboard::uploadKeymap() {
  const std::string text = keymapText(table_.keysyms());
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
  if (written) lastRemap_ = hasRunLoop() ? runLoop().now() : Clock::now();
  return written;
}

void VirtualKeyboard::type(std::u16string_view units) {
  if (keyboard_ == nullptr) return;
  for (Keysym keysym : keysymsForText(units)) queue_.push_back(keysym);
  pump();
}

std::optional<std::uint32_t> VirtualKeyboard::keycodeFor(Keysym keysym) {
  if (auto keycode = table_.find(keysym)) return keycode;
  const TimePoint now = hasRunLoop() ? runLoop().now() : Clock::now();
  if (lastRemap_ != TimePoint{} && now - lastRemap_ < options_.remapSpacing) return std::nullopt;
  const KeycodeTable before = table_;
  const std::uint32_t keycode = table_.add(keysym);
  if (!uploadKeymap()) {
    // The compositor keeps the keymap it has; so do we, and the character is dropped.
    table_ = before;
    return kNoKeycode;
  }
  return keycode;
}

void VirtualKeyboard::press(std::uint32_t keycode) {
  const std::uint32_t key = keycode - kEvdevOffset;
  const std::uint32_t time = milliseconds();
  zwp_virtual_keyboard_v1_key(keyboard_, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
}

void VirtualKeyboard::pump() {
  while (!queue_.empty()) {
    // A compositor that does not read would have the requests pile up in the connection
    // until it breaks: the rest waits for `resume`.
    if (!canSend_()) return;
    const std::optional<std::uint32_t> keycode = keycodeFor(queue_.front());
    if (!keycode) break;
    if (*keycode != kNoKeycode) press(*keycode);
    queue_.pop_front();
    flush_();
  }
  if (queue_.empty() || timer_ != 0 || !hasRunLoop()) return;
  const TimePoint due = lastRemap_ + options_.remapSpacing;
  const TimePoint now = runLoop().now();
  timer_ = runLoop().addTimer(due > now ? due - now : Duration::zero(), [this] {
    timer_ = 0;
    pump();
  });
}

}  // namespace platform::wayland

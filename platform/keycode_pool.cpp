// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keycode_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace platform {

// Keeps a table of keycodes with the keysyms bound to them, and a queue of keysyms waiting to be
// typed. `pump` and `drain` hand the queue's front to `typeHead_`, whose answer decides whether it
// is popped, retried after a wait or left stalled. A nonzero `timer_` means a retry is scheduled,
// and `pump` does nothing until that timer fires or `cancelTimer` clears it. Presses and bindings
// draw on one counter, `uses_`, which `choose` reads to find the slot to reuse.
KeycodePool::KeycodePool(Options options, TypeHead typeHead)
    : options_(options), typeHead_(std::move(typeHead)) {}

KeycodePool::~KeycodePool() {
  // The timer's callback captures `this`, so it must not outlive the pool.
  cancelTimer();
}

void KeycodePool::cancelTimer() {
  if (timer_ != 0 && hasRunLoop()) runLoop().cancelTimer(timer_);
  timer_ = 0;
}

void KeycodePool::addKeycode(std::uint32_t keycode) {
  if (!contains(keycode)) slots_.push_back(Slot{.keycode = keycode});
}

void KeycodePool::removeIf(const std::function<bool(Slot&)>& drop) {
  // Erasing moves the remaining slots, so a pointer from `slotOf` does not survive this call.
  std::erase_if(slots_, drop);
}

bool KeycodePool::contains(std::uint32_t keycode) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [&](const Slot& slot) { return slot.keycode == keycode; });
}

std::optional<std::uint32_t> KeycodePool::find(Keysym keysym) const {
  // Zero marks an empty slot, so a search for it would otherwise match one.
  if (keysym == 0) return std::nullopt;
  for (const Slot& slot : slots_) {
    if (slot.keysym == keysym) return slot.keycode;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> KeycodePool::findShifted(Keysym keysym) const {
  if (keysym == 0) return std::nullopt;
  for (const Slot& slot : slots_) {
    if (slot.keysym != 0 && slot.shifted == keysym) return slot.keycode;
  }
  return std::nullopt;
}

const KeycodePool::Slot* KeycodePool::slotOf(std::uint32_t keycode) const {
  for (const Slot& slot : slots_) {
    if (slot.keycode == keycode) return &slot;
  }
  return nullptr;
}

void KeycodePool::pressed(std::uint32_t keycode, TimePoint now) {
  for (Slot& slot : slots_) {
    if (slot.keycode == keycode) {
      slot.lastPress = now;
      slot.lastUse = ++uses_;
    }
  }
}

std::optional<KeycodePool::Choice> KeycodePool::choose(TimePoint now) const {
  if (slots_.empty()) return std::nullopt;
  // An empty keycode first, then the one used longest ago.
  const auto victim =
      std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
        const bool aEmpty = a.keysym == 0, bEmpty = b.keysym == 0;
        if (aEmpty != bEmpty) return aEmpty;
        // On equal counters `min_element` keeps the first slot, so unused keycodes are taken in
        // the order they were added.
        return a.lastUse < b.lastUse;
      });
  Duration wait = untilRemap(now);
  if (victim->lastPress != TimePoint{}) {
    // The longer wait wins: with both options at 50 ms, a press 20 ms ago and a remap 40 ms ago
    // leave 30 ms and 10 ms, so the wait is 30 ms.
    wait = std::max(wait, victim->lastPress + options_.rebindGuard - now);
  }
  return Choice{.keycode = victim->keycode, .wait = std::max(wait, Duration::zero())};
}

Duration KeycodePool::untilRemap(TimePoint now) const {
  if (lastRemap_ == TimePoint{}) return Duration::zero();
  return std::max(lastRemap_ + options_.remapSpacing - now, Duration::zero());
}

void KeycodePool::bind(std::uint32_t keycode, Keysym keysym, Keysym shifted) {
  for (Slot& slot : slots_) {
    if (slot.keycode != keycode) continue;
    slot.keysym = keysym;
    slot.shifted = keysym != 0 ? shifted : 0;
    // A keysym bound just now is the last one to give its keycode up.
    if (keysym != 0) slot.lastUse = ++uses_;
  }
}

TimePoint KeycodePool::latestPress() const {
  TimePoint latest{};
  for (const Slot& slot : slots_) {
    if (slot.keysym != 0) latest = std::max(latest, slot.lastPress);
  }
  return latest;
}

void KeycodePool::enqueue(std::span<const Keysym> keysyms) {
  queue_.insert(queue_.end(), keysyms.begin(), keysyms.end());
  pump();
}

void KeycodePool::pump() {
  // A character typed from inside `typeHead` (a nested event) waits its turn here.
  if (pumping_ || timer_ != 0) return;
  pumping_ = true;
  while (!queue_.empty()) {
    const Duration wait = typeHead_(queue_.front());
    // The character stays at the front with no timer set, so only another call to `pump` tries it
    // again.
    if (wait == kStalled) break;
    if (wait > Duration::zero()) {
      if (hasRunLoop()) {
        timer_ = runLoop().addTimer(wait, [this] {
          timer_ = 0;
          pump();
        });
      }
      break;
    }
    queue_.pop_front();
  }
  pumping_ = false;
  // `pumping_` is already false here, so the callback may enqueue more and have it typed at once.
  if (queue_.empty() && onIdle_) onIdle_();
}

void KeycodePool::resume() {
  cancelTimer();
  pump();
}

void KeycodePool::drain(Duration longestSleep) {
  cancelTimer();
  while (!queue_.empty()) {
    const Duration wait = typeHead_(queue_.front());
    if (wait == kStalled) {
      queue_.clear();
      break;
    }
    if (wait > Duration::zero()) {
      // The same character is asked about again after the sleep, so a wait of 80 ms capped at 50
      // ms takes a second round.
      std::this_thread::sleep_for(std::min(wait, longestSleep));
    } else {
      queue_.pop_front();
    }
  }
}

}  // namespace platform

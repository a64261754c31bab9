// SPDX-License-Identifier: GPL-3.0-or-later
// How a keyboard that types through keycodes of its own binds characters to them and types
// them in order. The X11 keyboard (spare keycodes of the server's keymap) and the Wayland
// virtual keyboard (a keymap of its own) both type through one.
//
// Promise: a keysym is bound to one keycode of the pool at most and keeps it while the pool
// lives, so the same character typed again costs no change of the keymap. A new keysym
// takes an empty keycode first, then the one used longest ago, but never within
// `rebindGuard` of that keycode's last press: clients decode a key with the keymap they
// hold when they read it. Two changes of the keymap are at least `remapSpacing` apart.
// Characters come out in the order they were queued: one that must wait holds back those
// after it, on a run-loop timer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/keysym.h"
#include "platform/run_loop.h"

namespace platform {

class KeycodePool {
 public:
  struct Options {
    // How long a keycode keeps its binding after a press before it may be rebound.
    Duration rebindGuard = std::chrono::milliseconds(50);
    // The least time between two changes of the keymap. Xlib clients fetch the changed
    // keys when they read a change's notification; a second change whose notification
    // arrives while they fetch the first is lost to them.
    Duration remapSpacing = std::chrono::milliseconds(50);
  };

  struct Slot {
    std::uint32_t keycode = 0;
    Keysym keysym = 0;  // 0: bound to nothing of ours
    // The keysym of the second level, typed with Shift (0: the same as the first): a pair
    // of small and capital letter on one keycode, as layouts have them.
    Keysym shifted = 0;
    TimePoint lastPress{};
    std::uint64_t lastUse = 0;  // press counter, for least-recently-used
  };

  // What typing the character at the head of the queue came to: zero when it was typed or
  // skipped, a wait before trying it again, or kStalled until `resume`.
  static constexpr Duration kStalled = Duration::max();
  using TypeHead = std::function<Duration(Keysym)>;

  KeycodePool(Options options, TypeHead typeHead);
  ~KeycodePool();
  KeycodePool(const KeycodePool&) = delete;
  KeycodePool& operator=(const KeycodePool&) = delete;

  const Options& options() const { return options_; }

  // --- The keycodes -------------------------------------------------------------------
  // Adds an empty keycode to the pool; one the pool has already is left as it is.
  void addKeycode(std::uint32_t keycode);
  // Drops the keycodes for which `drop` is true (it may also change the slot it keeps).
  void removeIf(const std::function<bool(Slot&)>& drop);
  const std::vector<Slot>& slots() const { return slots_; }
  bool contains(std::uint32_t keycode) const;

  // The keycode bound to `keysym` on its first level, if any.
  std::optional<std::uint32_t> find(Keysym keysym) const;
  // The keycode that has `keysym` as the second level of a pair, if any.
  std::optional<std::uint32_t> findShifted(Keysym keysym) const;
  const Slot* slotOf(std::uint32_t keycode) const;
  // Notes a press of one of the pool's keycodes: it counts as a use and starts its guard.
  void pressed(std::uint32_t keycode, TimePoint now);

  // Which keycode a new keysym would take, and how long to wait before it may be rebound
  // (its guard, the spacing since the last change). Nothing when the pool is empty.
  struct Choice {
    std::uint32_t keycode = 0;
    Duration wait{};
  };
  std::optional<Choice> choose(TimePoint now) const;
  // How long until the keymap may change again.
  Duration untilRemap(TimePoint now) const;
  // Records that `keycode` now carries `keysym` (0: nothing of ours), and `shifted` on its
  // second level (0: `keysym` there too); a binding counts as a use. Does not count as a
  // change of the keymap: `remapped` does.
  void bind(std::uint32_t keycode, Keysym keysym, Keysym shifted = 0);
  // The keymap changed now (a binding made or taken back).
  void remapped(TimePoint now) { lastRemap_ = now; }
  TimePoint lastRemap() const { return lastRemap_; }
  // The latest press of a keycode that is still bound.
  TimePoint latestPress() const;

  // --- The queue ----------------------------------------------------------------------
  // Queues the characters and types what can be typed now.
  void enqueue(std::span<const Keysym> keysyms);
  bool hasPending() const { return !queue_.empty(); }
  const std::deque<Keysym>& pending() const { return queue_; }
  // Types from the head of the queue until a character must wait.
  void pump();
  // Ends a wait early (what it waited for has come) and goes on typing.
  void resume();
  // Types everything still queued before the caller goes away, waiting out each wait
  // with a sleep of at most `longestSleep` (the loop will not run for it any more). A
  // stalled character is given up.
  void drain(Duration longestSleep);
  // Called each time the queue runs empty.
  void setOnIdle(std::function<void()> onIdle) { onIdle_ = std::move(onIdle); }

 private:
  void cancelTimer();

  Options options_;
  TypeHead typeHead_;
  std::vector<Slot> slots_;
  std::uint64_t uses_ = 0;
  TimePoint lastRemap_{};
  std::deque<Keysym> queue_;
  RunLoop::Id timer_ = 0;
  bool pumping_ = false;
  std::function<void()> onIdle_;
};

}  // namespace platform

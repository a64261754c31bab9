// SPDX-License-Identifier: GPL-3.0-or-later
// Where the keys of a keystroke go when the keyboard focus is not where the user types,
// and the focus lent there for it.
//
// Without a window manager the focus is often PointerRoot: keys then go to the window
// under the pointer, which is one of ours once the pointer is on the panel. Watching the
// pointer enter the other top-level windows tells which one it came from, and that window
// gets the focus for the keystrokes, until a little after the last of them. With the focus
// on one of this program's windows (a window manager that gave it on a click), or on none
// (wlroots on XWayland), the window that the window manager last made active gets it.
//
// Promise: the focus is lent to the window that takes the keys (the client inside a window
// manager's frame; with no window manager, the top-level, also after a toolkit reparented
// the window it made first into one of its own); it is given back to what it was lent
// from, unless someone has moved it since; a window that went away is forgotten, never a
// target.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <utility>

#include "platform/run_loop.h"

namespace platform::x11 {

class LentFocus {
 public:
  // `marker` is a window of this connection that is never a target.
  LentFocus(Display* display, Window marker);
  ~LentFocus();
  LentFocus(const LentFocus&) = delete;
  LentFocus& operator=(const LentFocus&) = delete;

  void setOwnWindows(std::function<bool(Window)> isOwnWindow) {
    isOwnWindow_ = std::move(isOwnWindow);
  }
  bool isOwn(Window window) const;

  // Follows the pointer's crossings, new and reparented top-levels and the active window.
  // Returns nothing: these events stay for whoever else wants them.
  void handleEvent(const XEvent& event);

  // Sends the question where the keyboard focus is without waiting for the answer, ahead
  // of a keystroke about to come: the answer then travels with the round trip that comes
  // next (a click's clipboard claim), and the keystroke needs none of its own.
  void askInputFocus();
  // The server's keyboard focus now: the answer to `askInputFocus` when it was asked a
  // moment ago and nothing of ours or of the window manager's moved the focus since,
  // otherwise a round trip.
  Window inputFocus();
  // Forgets an answer asked ahead: the focus may have moved since it was asked.
  void forgetAskedFocus();
  // With the focus following the pointer, lends it ahead of a keystroke to the window the
  // pointer came from; returns how long that client needs to take it in before the keys
  // come (zero when nothing changed).
  Duration lendAhead(Window focus);
  // The window a keystroke should go to, `focus` being where the focus is: None when the
  // focus is right as it is.
  Window targetFor(Window focus) const;
  // After a keystroke sent to `target` (None: none) with the focus at `focus`;
  // `targetGone` when setting the focus on it failed.
  void keystrokeSent(Window focus, Window target, bool targetGone);
  // The window the next keystroke goes to, as far as it can be told (None if unknown).
  Window keyReceiver();
  // Puts back the focus lent, if nobody moved it since.
  void giveBack();

 private:
  bool followsPointer(Window focus) const;
  void keepLent();
  void readActiveWindow();
  Window clientWindowOf(Window window);
  // The child of the root window that holds `window` (None when it is gone).
  Window topLevelOf(Window window);
  void watchTopLevels();
  void watchTopLevel(Window window);

  Display* display_;
  Window marker_;
  // The question `askInputFocus` sent, while its answer is unread.
  std::optional<unsigned> askedSequence_;
  TimePoint askedAt_{};
  Atom wmStateAtom_ = None;
  Atom activeWindowAtom_ = None;
  std::function<bool(Window)> isOwnWindow_;
  Window lastPointerWindow_ = None;
  // The window given the focus for keystrokes while the focus follows the pointer, until
  // `timer_` puts `lentFrom_` back.
  Window lentFocus_ = None;
  Window lentFrom_ = PointerRoot;  // PointerRoot or the root window
  RunLoop::Id timer_ = 0;
  // The last window of another client that the window manager made active.
  Window lastActiveWindow_ = None;
};

}  // namespace platform::x11

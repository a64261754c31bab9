// SPDX-License-Identifier: GPL-3.0-or-later
// Lifts the locked and latched modifiers for the instant of a keystroke and puts back
// exactly what was, so that a letter comes out as given whatever Shift, Caps Lock, Shift
// Lock or Num Lock state the keyboard is in: many toolkits (GTK, Firefox, Chromium,
// LibreOffice) change a letter's case by the Lock state of the event, whatever the key's
// type says, and a latched modifier would be used up by our key.
//
// It also tells whether the user holds Shift down, which decides how a small letter that
// shares its keycode with its capital is typed.
//
// Promise: the state is followed from the server's XKB state events, so a keystroke needs
// no round trip to learn what it must lift or whether Shift is held; our own passing
// states between `lift` and `putBack` never count as the user's. Without XKB both calls
// do nothing and Shift never counts as held.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace platform::x11 {

class LiftedLocks {
 public:
  // Selects the state events (when the server has XKB) and reads the state once.
  LiftedLocks(Display* display, bool hasXkb, int xkbEventBase);

  // Takes the XKB state events; returns true for them.
  bool handleEvent(const XEvent& event);

  // Reads the state events the server has already sent (a lock that another client set
  // just before asking for a letter), without waiting.
  void catchUp();
  // Lifts the locks and latches in force.
  void lift();
  // Puts back what the last `lift` took away.
  void putBack();

  // Whether Shift is down on the keyboard, as the state events last told; call `catchUp`
  // first to count the events already sent.
  bool shiftHeld() const { return (baseMods_ & ShiftMask) != 0; }

 private:
  void note(const XkbStateNotifyEvent& event);

  Display* display_;
  bool hasXkb_;
  int xkbEventBase_;
  // The locked and latched modifiers, as the server's state events last told them.
  unsigned lockedMods_ = 0;
  unsigned latchedMods_ = 0;
  // The modifiers whose keys are down.
  unsigned baseMods_ = 0;
  // What the last `lift` took away.
  unsigned liftedLocked_ = 0;
  unsigned liftedLatched_ = 0;
  // The serial of the last request that put back what a keystroke lifted.
  unsigned long returnSerial_ = 0;
};

}  // namespace platform::x11

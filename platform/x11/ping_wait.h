// SPDX-License-Identifier: GPL-3.0-or-later
// Waits, after a change of the keymap, until the client about to get a key has read it.
//
// A client reads a new binding when it handles the MappingNotify, and some (Chromium)
// handle keys that came in the same batch of events first. A client that answers pings
// (_NET_WM_PING) answers one only once it has read every event before it, the
// MappingNotify among them: the key waits for that answer, or `kPingWait` for a client
// that is busy or hung.
//
// Promise: only the answer to the latest ping, from the window pinged, ends the wait.
#pragma once

#include <X11/Xlib.h>

#include <chrono>

#include "platform/run_loop.h"

namespace platform::x11 {

class PingWait {
 public:
  // How long a keystroke waits for the answer before it goes anyway.
  static constexpr Duration kPingWait = std::chrono::milliseconds(500);

  explicit PingWait(Display* display);

  // Pings `window` if it answers pings; says whether it was pinged.
  bool ping(Window window);
  // Whether `event` is the answer awaited (the wait is then over).
  bool isAnswer(const XEvent& event);

 private:
  Display* display_;
  Atom protocolsAtom_ = None;
  Atom pingAtom_ = None;
  Window pingedWindow_ = None;
  long stamp_ = 0;
};

}  // namespace platform::x11

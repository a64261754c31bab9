// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/ping_wait.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "platform/x11/error_trap.h"

namespace platform::x11 {

PingWait::PingWait(Display* display) : display_(display) {
  protocolsAtom_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  pingAtom_ = XInternAtom(display_, "_NET_WM_PING", False);
}

bool PingWait::ping(Window window) {
  pingedWindow_ = None;
  if (window == None) return false;
  ErrorTrap trap(display_);
  Atom* protocols = nullptr;
  int count = 0;
  bool answers = false;
  if (XGetWMProtocols(display_, window, &protocols, &count)) {
    answers = std::find(protocols, protocols + count, pingAtom_) != protocols + count;
    XFree(protocols);
  }
  if (trap.failed() || !answers) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocolsAtom_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(pingAtom_);
  // Any number the client sends back unchanged; a new one for each ping so that a late
  // answer to an earlier one is not taken for this one.
  event.xclient.data.l[1] = ++stamp_;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  if (trap.failed()) return false;
  pingedWindow_ = window;
  return true;
}

bool PingWait::isAnswer(const XEvent& event) {
  // A client's answer to a ping goes to the root window, where window managers hear
  // their own answers too.
  if (event.type != ClientMessage || event.xclient.window != DefaultRootWindow(display_) ||
      event.xclient.message_type != protocolsAtom_ || event.xclient.format != 32 ||
      static_cast<Atom>(event.xclient.data.l[0]) != pingAtom_) {
    return false;
  }
  if (pingedWindow_ == None || event.xclient.data.l[1] != stamp_ ||
      static_cast<Window>(event.xclient.data.l[2]) != pingedWindow_) {
    return false;
  }
  pingedWindow_ = None;
  return true;
}

}  // namespace platform::x11

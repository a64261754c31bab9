// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/lent_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/x11/error_trap.h"

namespace platform::x11 {
namespace {

// How long a window keeps the focus lent to it for keystrokes while the focus follows
// the pointer, after the last of them.
constexpr Duration kFocusLoan = std::chrono::milliseconds(300);
// How long a client gets to take in a focus lent to it before the first keystroke.
constexpr Duration kFocusSettle = std::chrono::milliseconds(40);
// How long an answer asked ahead stands for the focus. A click's letter follows its
// clipboard claim within a fraction of a millisecond; a keystroke that comes later (a
// letter that waited for its key) asks again.
constexpr Duration kAskedFocusLife = std::chrono::milliseconds(20);

TimePoint loopNow() {
  return hasRunLoop() ? runLoop().now() : Clock::now();
}

}  // namespace

LentFocus::LentFocus(Display* display, Window marker) : display_(display), marker_(marker) {
  wmStateAtom_ = XInternAtom(display_, "WM_STATE", False);
  activeWindowAtom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  watchTopLevels();
  readActiveWindow();
}

LentFocus::~LentFocus() {
  giveBack();
  forgetAskedFocus();
}

bool LentFocus::isOwn(Window window) const {
  return window == marker_ || (isOwnWindow_ && isOwnWindow_(window));
}

void LentFocus::handleEvent(const XEvent& event) {
  const Window root = DefaultRootWindow(display_);
  switch (event.type) {
    case FocusIn:
    case FocusOut:
      forgetAskedFocus();
      break;
    case CreateNotify:
      if (event.xcreatewindow.parent == root && !isOwn(event.xcreatewindow.window)) {
        ErrorTrap trap(display_);
        watchTopLevel(event.xcreatewindow.window);
        trap.failed();
      }
      break;
    case ReparentNotify:
      if (event.xreparent.window == root || isOwn(event.xreparent.window)) break;
      if (event.xreparent.parent == root) {
        ErrorTrap trap(display_);
        watchTopLevel(event.xreparent.window);
        trap.failed();
      } else if (event.xreparent.event == root) {
        // A top-level taken into another window (a frame, or a wrapper of the toolkit's
        // own, as Tk makes with no window manager) is no longer where keys are taken:
        // its new top-level is.
        ErrorTrap trap(display_);
        XSelectInput(display_, event.xreparent.window, NoEventMask);
        if (lastPointerWindow_ == event.xreparent.window) {
          lastPointerWindow_ = clientWindowOf(topLevelOf(event.xreparent.window));
        }
        trap.failed();
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == lastPointerWindow_) lastPointerWindow_ = None;
      if (event.xdestroywindow.window == lentFocus_) lentFocus_ = None;
      if (event.xdestroywindow.window == lastActiveWindow_) lastActiveWindow_ = None;
      break;
    case PropertyNotify:
      if (event.xproperty.window == root && event.xproperty.atom == activeWindowAtom_) {
        // The window manager moved the focus, maybe after the answer was given.
        forgetAskedFocus();
        readActiveWindow();
      }
      break;
    case EnterNotify:
      if (event.xcrossing.window == root) {
        // Back over the desktop itself from one of its windows.
        if (event.xcrossing.detail == NotifyInferior) lastPointerWindow_ = None;
      } else if (!isOwn(event.xcrossing.window)) {
        // Under a window manager this is a frame; the client inside it may be ours.
        const Window client = clientWindowOf(event.xcrossing.window);
        if (client != None && !isOwn(client)) lastPointerWindow_ = client;
      }
      break;
    default:
      break;
  }
}

void LentFocus::askInputFocus() {
  forgetAskedFocus();
  // Through XCB, beneath Xlib on the same connection: Xlib has no way to send a request
  // and read its reply later. The requests of both go out in the order they were made.
  askedSequence_ = xcb_get_input_focus(XGetXCBConnection(display_)).sequence;
  askedAt_ = loopNow();
}

void LentFocus::forgetAskedFocus() {
  if (!askedSequence_) return;
  xcb_discard_reply(XGetXCBConnection(display_), *askedSequence_);
  askedSequence_.reset();
}

Window LentFocus::inputFocus() {
  if (askedSequence_ && loopNow() - askedAt_ <= kAskedFocusLife) {
    xcb_connection_t* connection = XGetXCBConnection(display_);
    const xcb_get_input_focus_cookie_t cookie{*askedSequence_};
    askedSequence_.reset();
    // Read once: every later keystroke asks the server again.
    xcb_generic_error_t* error = nullptr;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, cookie, &error);
    std::free(error);
    if (reply != nullptr) {
      const Window focus = reply->focus;
      std::free(reply);
      return focus;
    }
  }
  forgetAskedFocus();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

bool LentFocus::followsPointer(Window focus) const {
  // Lent from a keystroke a moment ago, the focus still follows the pointer. With the
  // focus on the root window (where a client that set the focus and ended leaves it)
  // keys go to the window under the pointer too.
  return focus == PointerRoot || focus == DefaultRootWindow(display_) ||
         (lentFocus_ != None && focus == lentFocus_);
}

Duration LentFocus::lendAhead(Window focus) {
  if (lastPointerWindow_ == None) return Duration::zero();
  if (!followsPointer(focus) || focus == lastPointerWindow_) return Duration::zero();
  // The focus follows the pointer, which is over one of our windows: lend it to the
  // window the pointer came from, and let that client take in its focus before the
  // keys come (Chromium drops a key that comes with the focus).
  forgetAskedFocus();
  ErrorTrap trap(display_);
  XSetInputFocus(display_, lastPointerWindow_, RevertToPointerRoot, CurrentTime);
  if (trap.failed()) {
    lastPointerWindow_ = None;
    return Duration::zero();
  }
  if (lentFocus_ == None) lentFrom_ = focus;
  lentFocus_ = lastPointerWindow_;
  keepLent();
  return kFocusSettle;
}

Window LentFocus::targetFor(Window focus) const {
  // With the focus following the pointer, which is over one of our windows, the window
  // the pointer came from gets it for the keystroke. When a window manager gave one of
  // our windows the focus on the click, or took it from everyone for that window (sway
  // on XWayland does), the window that was active before gets it.
  if (followsPointer(focus)) return lastPointerWindow_ != focus ? lastPointerWindow_ : None;
  // wlroots sets the focus to None when it activates a window that takes no input.
  if (focus == None || isOwn(focus)) return lastActiveWindow_;
  return None;
}

void LentFocus::keystrokeSent(Window focus, Window target, bool targetGone) {
  if (targetGone) {
    // The window went away: the key went wherever the focus was.
    if (target == lastPointerWindow_) lastPointerWindow_ = None;
    if (target == lastActiveWindow_) lastActiveWindow_ = None;
    target = None;
  }
  if (followsPointer(focus) && (target != None || focus == lentFocus_)) {
    // The focus goes back to following the pointer a little after the last keystroke:
    // some clients (LibreOffice) handle a key after the focus events that follow it,
    // and drop it once they have lost the focus.
    if (target != None && lentFocus_ == None) lentFrom_ = focus;
    if (target != None) lentFocus_ = target;
    keepLent();
    if (!hasRunLoop()) giveBack();
  }
}

Window LentFocus::keyReceiver() {
  const Window focus = inputFocus();
  if (followsPointer(focus)) return lentFocus_ != None ? lentFocus_ : lastPointerWindow_;
  if (focus == None || isOwn(focus)) return lastActiveWindow_;
  return focus;
}

void LentFocus::keepLent() {
  if (timer_ != 0) runLoop().cancelTimer(timer_);
  timer_ = 0;
  if (!hasRunLoop()) return;
  timer_ = runLoop().addTimer(kFocusLoan, [this] {
    timer_ = 0;
    giveBack();
  });
}

void LentFocus::giveBack() {
  if (timer_ != 0 && hasRunLoop()) runLoop().cancelTimer(timer_);
  timer_ = 0;
  if (lentFocus_ == None) return;
  // Someone who moved the focus since has the last word.
  if (inputFocus() == lentFocus_) {
    XSetInputFocus(display_, lentFrom_, RevertToPointerRoot, CurrentTime);
  }
  forgetAskedFocus();
  lentFocus_ = None;
  XFlush(display_);
}

void LentFocus::readActiveWindow() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), activeWindowAtom_, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) != Success) {
    return;
  }
  if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
    // One of ours made active says nothing of where the user types; no window at all
    // means there is nowhere.
    const Window active = *reinterpret_cast<const unsigned long*>(data) & 0xffffffffUL;
    if (active == None) {
      lastActiveWindow_ = None;
    } else if (!isOwn(active)) {
      lastActiveWindow_ = active;
    }
  }
  if (data != nullptr) XFree(data);
}

Window LentFocus::clientWindowOf(Window window) {
  // Under a window manager a top-level window is a frame: the client inside it is the
  // one that reads keys, and it is the one that carries WM_STATE. Without one, the
  // window itself.
  ErrorTrap trap(display_);
  std::vector<Window> level{window};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window candidate : level) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, candidate, wmStateAtom_, 0, 0, False, AnyPropertyType, &type,
                             &format, &count, &after, &data) == Success) {
        if (data != nullptr) XFree(data);
        if (type != None) return candidate;
      }
      Window rootReturn = None, parent = None;
      Window* children = nullptr;
      unsigned childCount = 0;
      if (XQueryTree(display_, candidate, &rootReturn, &parent, &children, &childCount)) {
        next.insert(next.end(), children, children + childCount);
        if (children != nullptr) XFree(children);
      }
    }
    level = std::move(next);
  }
  if (trap.failed()) return None;
  return window;
}

Window LentFocus::topLevelOf(Window window) {
  const Window root = DefaultRootWindow(display_);
  ErrorTrap trap(display_);
  for (int depth = 0; depth < 16 && window != None && window != root; ++depth) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parent == root) return trap.failed() ? None : window;
    window = parent;
  }
  return None;
}

void LentFocus::watchTopLevels() {
  const Window root = DefaultRootWindow(display_);
  XWindowAttributes rootAttributes{};
  XGetWindowAttributes(display_, root, &rootAttributes);
  // Answers to our pings come to the root window too: GTK sends them to those who select
  // SubstructureNotify there, Qt to those who select StructureNotify.
  XSelectInput(display_, root,
               rootAttributes.your_event_mask | SubstructureNotifyMask | StructureNotifyMask |
                   EnterWindowMask);
  ErrorTrap trap(display_);
  Window rootReturn = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      if (!isOwn(children[i])) watchTopLevel(children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  trap.failed();
}

void LentFocus::watchTopLevel(Window window) {
  // Another client's window: ours is the only mask of this connection on it.
  XSelectInput(display_, window, EnterWindowMask);
}

}  // namespace platform::x11

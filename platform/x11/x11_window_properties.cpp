// SPDX-License-Identifier: GPL-3.0-or-later
// The hints and properties that tell a window manager what the window is: its name,
// focus model, size hints, decorations, states, desktop and type.
#include "platform/x11/x11_window.h"

#include <algorithm>
#include <cmath>

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_window_parts.h"

namespace platform::x11 {
namespace {

// EWMH _NET_WM_STATE actions.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
// _MOTIF_WM_HINTS: flags bit 1 says the decorations field is set.
constexpr unsigned long kMotifHintsDecorations = 1UL << 1;

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

platform::Status X11Window::setTitle(const std::string& title) {
  title_ = title;
  const auto* bytes = reinterpret_cast<const unsigned char*>(title_.data());
  const int length = static_cast<int>(title_.size());
  // WM_NAME is STRING when the title is plain ASCII (what every window manager reads);
  // otherwise UTF8_STRING, which the ones that read _NET_WM_NAME never look at anyway.
  XChangeProperty(display_, window_, XA_WM_NAME,
                  isAscii(title_) ? XA_STRING : backend_.atoms().UTF8_STRING, 8, PropModeReplace,
                  bytes, length);
  XChangeProperty(display_, window_, backend_.atoms()._NET_WM_NAME, backend_.atoms().UTF8_STRING, 8,
                  PropModeReplace, bytes, length);
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setStyleMask(NSWindowStyleMask mask) {
  const bool wasNonActivating = nonActivating();
  styleMask_ = mask;
  writeWmHints();
  writeProtocols();
  writeNormalHints();
  writeMotifHints();
  if (nonActivating() && !wasNonActivating && mayHaveFocus_) {
    // A window that turns non-activating gives up a focus it holds.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) backend_.restoreFocusOwner();
  }
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setTitleBarAppearance(const TitleBarAppearance& appearance) {
  titleBar_ = appearance;
  writeMotifHints();
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setLevel(NSWindowLevel level) {
  const bool wasAbove = level_ >= kNSFloatingWindowLevel;
  level_ = level;
  const bool above = level_ >= kNSFloatingWindowLevel;
  if (above != wasAbove) setNetStateFlag(backend_.atoms()._NET_WM_STATE_ABOVE, above);
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
  const bool wasSticky = (collection_ & NSWindowCollectionBehaviorCanJoinAllSpaces) != 0;
  collection_ = behavior;
  const bool sticky = (collection_ & NSWindowCollectionBehaviorCanJoinAllSpaces) != 0;
  if (sticky != wasSticky) {
    setNetStateFlag(backend_.atoms()._NET_WM_STATE_STICKY, sticky);
    writeDesktop();
  }
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setFloatingPanel(bool floating) {
  floatingPanel_ = floating;
  writeWindowType();
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setHidesOnDeactivate(bool hides) {
  // X11 has no application activation to hide on; a window that hides on deactivation
  // stays up here, which is the safer of the two for a panel.
  (void)hides;
  return platform::Status::success();
}

platform::Status X11Window::setSizeLimits(NSSize min, NSSize max) {
  minSize_ = min;
  maxSize_ = max;
  writeNormalHints();
  const DeviceRect clamped = clampToLimits(geometry_);
  if (clamped != geometry_) applyGeometry(clamped);
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::setBackgroundColor(std::uint32_t argb, bool opaque) {
  background_ = argb;
  opaque_ = opaque;
  return platform::Status::success();
}

platform::Status X11Window::setSkipTaskbar(bool skip) {
  if (skip == skipTaskbar_) return platform::Status::success();
  skipTaskbar_ = skip;
  if (mapped_ && backend_.hasWindowManager()) {
    sendNetState(skip, backend_.atoms()._NET_WM_STATE_SKIP_TASKBAR,
                 backend_.atoms()._NET_WM_STATE_SKIP_PAGER);
  } else {
    writeNetState();
  }
  backend_.flush();
  return platform::Status::success();
}

bool X11Window::decorated() const {
  if ((styleMask_ & NSWindowStyleMaskTitled) == 0) return false;
  if ((styleMask_ & NSWindowStyleMaskFullSizeContentView) != 0) return false;
  return !(titleBar_.transparent && titleBar_.titleVisibility == NSWindowTitleHidden);
}

bool X11Window::mayTakeFocus() const {
  return !nonActivating();
}

void X11Window::writeWmHints() {
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = mayTakeFocus() ? True : False;
  hints->initial_state = NormalState;
  XSetWMHints(display_, window_, hints);
  XFree(hints);
}

void X11Window::writeProtocols() {
  // WM_TAKE_FOCUS is not offered in general: some window managers focus a window that
  // offers it even when its input hint is False. Where the window manager focuses a
  // window with input False at every click unless it offers WM_TAKE_FOCUS, a window that
  // never takes the focus offers it and leaves the message unanswered.
  const Atoms& atoms = backend_.atoms();
  std::vector<Atom> protocols{atoms.WM_DELETE_WINDOW};
  if (!mayTakeFocus() && backend_.windowManagerFocusesNoInputWindows()) {
    protocols.push_back(atoms.WM_TAKE_FOCUS);
  }
  XSetWMProtocols(display_, window_, protocols.data(), static_cast<int>(protocols.size()));
}

void X11Window::writeNormalHints() {
  XSizeHints* hints = XAllocSizeHints();
  // Static gravity: the position we give is that of the content, not of a frame.
  hints->flags = PPosition | USPosition | PSize | PWinGravity | PMinSize;
  hints->x = geometry_.x;
  hints->y = geometry_.y;
  hints->width = geometry_.width;
  hints->height = geometry_.height;
  hints->win_gravity = StaticGravity;
  const double scale = backend_.scale();
  if ((styleMask_ & NSWindowStyleMaskResizable) == 0) {
    hints->min_width = hints->max_width = geometry_.width;
    hints->min_height = hints->max_height = geometry_.height;
    hints->flags |= PMaxSize;
  } else {
    hints->min_width = std::max(1, static_cast<int>(std::ceil(minSize_.width * scale)));
    hints->min_height = std::max(1, static_cast<int>(std::ceil(minSize_.height * scale)));
    if (maxSize_.width < kNoSizeLimit || maxSize_.height < kNoSizeLimit) {
      hints->max_width = toDeviceLength(maxSize_.width, scale);
      hints->max_height = toDeviceLength(maxSize_.height, scale);
      hints->flags |= PMaxSize;
    }
  }
  XSetWMNormalHints(display_, window_, hints);
  XFree(hints);
}

void X11Window::writeMotifHints() {
  // flags, functions, decorations, input mode, status.
  const long hints[5] = {static_cast<long>(kMotifHintsDecorations), 0, decorated() ? 1 : 0, 0, 0};
  XChangeProperty(display_, window_, backend_.atoms()._MOTIF_WM_HINTS,
                  backend_.atoms()._MOTIF_WM_HINTS, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

void X11Window::writeNetState() {
  const Atoms& atoms = backend_.atoms();
  std::vector<long> states;
  if (level_ >= kNSFloatingWindowLevel)
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_ABOVE));
  if (collection_ & NSWindowCollectionBehaviorCanJoinAllSpaces) {
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_STICKY));
  }
  if (skipTaskbar_) {
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_SKIP_TASKBAR));
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_SKIP_PAGER));
  }
  if (states_.zoomed && backend_.hasWindowManager()) {
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_MAXIMIZED_VERT));
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_MAXIMIZED_HORZ));
  }
  if (states_.fullScreen && backend_.hasWindowManager()) {
    states.push_back(static_cast<long>(atoms._NET_WM_STATE_FULLSCREEN));
  }
  XChangeProperty(display_, window_, atoms._NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()),
                  static_cast<int>(states.size()));
}

void X11Window::writeDesktop() {
  const Atoms& atoms = backend_.atoms();
  const bool sticky = (collection_ & NSWindowCollectionBehaviorCanJoinAllSpaces) != 0;
  unsigned long desktop = kAllDesktops;
  if (!sticky) {
    // Back to the desktop the user is on.
    desktop = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, backend_.root(), atoms._NET_CURRENT_DESKTOP, 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32 && count == 1) desktop = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
    }
  }
  if (mapped_ && backend_.hasWindowManager()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = atoms._NET_WM_DESKTOP;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(desktop);
    event.xclient.data.l[1] = kSourceApplication;
    XSendEvent(display_, backend_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
  } else {
    const long value = static_cast<long>(desktop);
    XChangeProperty(display_, window_, atoms._NET_WM_DESKTOP, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
}

void X11Window::writeWindowType() {
  const Atoms& atoms = backend_.atoms();
  const long type = static_cast<long>(floatingPanel_ ? atoms._NET_WM_WINDOW_TYPE_UTILITY
                                                     : atoms._NET_WM_WINDOW_TYPE_NORMAL);
  XChangeProperty(display_, window_, atoms._NET_WM_WINDOW_TYPE, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
}

void X11Window::sendNetState(bool add, Atom first, Atom second) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = backend_.atoms()._NET_WM_STATE;
  event.xclient.format = 32;
  event.xclient.data.l[0] = add ? kNetWmStateAdd : kNetWmStateRemove;
  event.xclient.data.l[1] = static_cast<long>(first);
  event.xclient.data.l[2] = static_cast<long>(second);
  event.xclient.data.l[3] = kSourceApplication;
  XSendEvent(display_, backend_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask,
             &event);
}

void X11Window::setNetStateFlag(Atom state, bool on) {
  // Before mapping, and without a window manager, the property is ours to write; once a
  // window manager manages the window it owns the property and takes requests instead.
  if (mapped_ && backend_.hasWindowManager()) {
    sendNetState(on, state);
  } else {
    writeNetState();
  }
}

void X11Window::sendStatesAfterMap() {
  if (!backend_.hasWindowManager()) return;
  const Atoms& atoms = backend_.atoms();
  // Some window managers drop what the property said at map time; say it again.
  if (level_ >= kNSFloatingWindowLevel) sendNetState(true, atoms._NET_WM_STATE_ABOVE);
  if (collection_ & NSWindowCollectionBehaviorCanJoinAllSpaces) {
    sendNetState(true, atoms._NET_WM_STATE_STICKY);
    writeDesktop();
  }
  if (skipTaskbar_)
    sendNetState(true, atoms._NET_WM_STATE_SKIP_TASKBAR, atoms._NET_WM_STATE_SKIP_PAGER);
}

}  // namespace platform::x11

// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping a floating window above the others where no window manager does (none runs, or
// one without the desktop hints, such as twm): looking at the stack after other windows
// change, and raising the window a few times a second at most.
#include "platform/x11/x11_window.h"

#include <algorithm>

#include "platform/x11/error_trap.h"
#include "platform/x11/x11_backend.h"

namespace platform::x11 {

void X11Window::keepAboveWithoutWindowManager(const XVisibilityEvent& visibility) {
  // Lowered under another window, or covered by one: the report says nothing of which
  // window covers it, nor does it come again while the window stays partly covered.
  if (visibility.state != VisibilityUnobscured) checkCoverSoon();
}

void X11Window::otherWindowRestacked() {
  // Events about other windows come in bursts (an application maps a dozen at start):
  // one look at the stack does for all of them.
  checkCoverSoon();
}

bool X11Window::keepsItselfAbove() const {
  // A window manager with the desktop hints keeps a floating window above the others;
  // without one, the window does it itself. A window manager without them may still have
  // put the window in a frame of its own: then the frame is what is kept on top, and it
  // is raised through the window manager, which hears the window's raise as a request.
  return !backend_.hasWindowManager() && level_ >= kNSFloatingWindowLevel && mapped_;
}

Window X11Window::topLevelWindow() {
  // The window itself without a window manager, otherwise the frame holding it: the
  // root window's child that it lies in.
  Window current = window_;
  for (int depth = 0; depth < 8 && parent_ != backend_.root(); ++depth) {
    Window rootReturn = None, parentReturn = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, current, &rootReturn, &parentReturn, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parentReturn == None || parentReturn == backend_.root()) break;
    current = parentReturn;
  }
  return current;
}

void X11Window::checkCoverSoon() {
  if (!keepsItselfAbove() || coverCheckPosted_ || raiseTimer_ != 0) return;
  coverCheckPosted_ = true;
  runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    coverCheckPosted_ = false;
    raiseIfCovered();
  });
}

bool X11Window::coveredByAnotherWindow() {
  // Override-redirect windows (menus, tooltips, drag icons) stay over the window while
  // they are up, as their applications expect; our own windows do not count either.
  ErrorTrap trap(display_);
  const Window topLevel = topLevelWindow();
  Window rootReturn = None, parentReturn = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, backend_.root(), &rootReturn, &parentReturn, &children, &count)) {
    return false;
  }
  // The children come from the bottom of the stack to its top.
  unsigned index = 0;
  while (index < count && children[index] != topLevel) ++index;
  bool covered = false;
  for (unsigned i = index + 1; i < count && !covered; ++i) {
    if (backend_.isOurs(children[i])) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect ||
        attributes.c_class == InputOnly) {
      continue;
    }
    const int border = attributes.border_width;
    covered = attributes.x < actual_.x + actual_.width &&
              actual_.x < attributes.x + attributes.width + 2 * border &&
              attributes.y < actual_.y + actual_.height &&
              actual_.y < attributes.y + attributes.height + 2 * border;
  }
  if (children != nullptr) XFree(children);
  // A window that went away while we looked covers nothing any more.
  trap.failed();
  return covered && index < count;
}

void X11Window::raiseIfCovered() {
  // At most a few raises in a row and then a few a second, so that two such windows
  // never fight without end. A raise held back by that limit is looked at again when the
  // limit allows, so the window ends on top whatever the sequence of maps and raises of
  // other windows was; with nothing covering it no timer is left.
  constexpr auto kSelfRaisePeriod = std::chrono::seconds(1);
  if (!keepsItselfAbove() || raiseTimer_ != 0) return;
  if (!coveredByAnotherWindow()) return;
  const platform::TimePoint now = platform::runLoop().now();
  const platform::TimePoint oldest = recentSelfRaises_.front();
  if (oldest != platform::TimePoint{} && now - oldest < kSelfRaisePeriod) {
    raiseTimer_ = runLoop().addTimer(
        std::chrono::duration_cast<platform::Duration>(kSelfRaisePeriod - (now - oldest)),
        [this, alive = std::weak_ptr<bool>(alive_)] {
          if (alive.expired()) return;
          raiseTimer_ = 0;
          raiseIfCovered();
        });
    return;
  }
  std::shift_left(recentSelfRaises_.begin(), recentSelfRaises_.end(), 1);
  recentSelfRaises_.back() = now;
  XRaiseWindow(display_, window_);
  backend_.flush();
}

}  // namespace platform::x11

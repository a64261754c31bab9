// SPDX-License-Identifier: GPL-3.0-or-later
// X11Window itself: making the X window (and making it again when another client destroys
// it), taking it down, and handing each event to the part of the window it concerns. The
// rest of the class is in the x11_window_*.cpp files named after what they hold.
#include "platform/x11/x11_window.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/x11/x11_backend.h"

namespace platform::x11 {

X11Window::X11Window(X11Backend& backend, WindowClient& client,
                     const WindowDescription& description)
    : backend_(backend),
      client_(client),
      display_(backend.display()),
      title_(description.title),
      styleMask_(description.styleMask),
      minSize_(description.minSize),
      maxSize_(description.maxSize) {
  const int screen = DefaultScreen(display_);
  XVisualInfo info{};
  if (backend_.hasCompositor() && XMatchVisualInfo(display_, screen, 32, TrueColor, &info)) {
    visual_ = info.visual;
    depth_ = 32;
    argbVisual_ = true;
    colormap_ = XCreateColormap(display_, backend_.root(), visual_, AllocNone);
  } else {
    visual_ = DefaultVisual(display_, screen);
    depth_ = DefaultDepth(display_, screen);
  }

  geometry_ = fitToServer(clampToLimits(backend_.toDevice(description.frame)));
  createXWindow();
  if (geometry_ != clampToLimits(backend_.toDevice(description.frame))) reportFrameLater();
}

void X11Window::createXWindow() {
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes{};
  // The server paints what is exposed from the back buffer itself, with no round trip to
  // us; until the first picture there is none, and the window is not mapped before it.
  attributes.background_pixmap = backBuffer_ ? backBuffer_ : None;
  attributes.border_pixel = 0;
  attributes.bit_gravity = NorthWestGravity;
  attributes.colormap = argbVisual_ ? colormap_ : DefaultColormap(display_, screen);
  attributes.event_mask = eventMask();
  window_ = XCreateWindow(
      display_, backend_.root(), geometry_.x, geometry_.y, static_cast<unsigned>(geometry_.width),
      static_cast<unsigned>(geometry_.height), 0, depth_, InputOutput, visual_,
      CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap | CWEventMask, &attributes);
  backend_.registerWindow(window_, this);
  parent_ = backend_.root();
  actual_ = geometry_;
  pendingGeometry_.clear();
  mapped_ = false;

  XClassHint classHint{};
  std::string instance = "kelvanu";
  std::string className = "Kelvanu";
  classHint.res_name = instance.data();
  classHint.res_class = className.data();
  XSetClassHint(display_, window_, &classHint);

  const long pid = static_cast<long>(getpid());
  XChangeProperty(display_, window_, backend_.atoms()._NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) == 0) {
    XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host.data()),
                    static_cast<int>(std::strlen(host.data())));
  }

  if (!gc_) {
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetGraphicsExposures(display_, gc_, False);
  }
  if (cursor_) XDefineCursor(display_, window_, cursor_);

  (void)setTitle(title_);
  writeWmHints();
  writeProtocols();
  writeNormalHints();
  writeMotifHints();
  writeNetState();
  writeWindowType();
  if (!iconCardinals_.empty()) writeIcon();
  backend_.flush();
}

long X11Window::eventMask() const {
  // With pointer regions, the moves between their crossings change nothing, but a press
  // may become a drag or stray off its button.
  return ExposureMask | StructureNotifyMask | PropertyChangeMask | FocusChangeMask |
         EnterWindowMask | LeaveWindowMask | ButtonPressMask | ButtonReleaseMask |
         VisibilityChangeMask | (regions_.empty() ? PointerMotionMask : ButtonMotionMask);
}

void X11Window::windowDestroyed() {
  // Another client destroyed our window. Make it again as it was, shown again if it was
  // shown, with the picture it had.
  backend_.unregisterWindow(window_);
  if (drag_) {
    drag_.reset();
    XUngrabPointer(display_, CurrentTime);
  }
  pointerInside_ = false;
  press_.reset();
  // The region windows went with it.
  forgetRegionWindows();
  createXWindow();
  placeRegionWindows({});
  if (wantMapped_) {
    writeDesktop();
    XMapRaised(display_, window_);
  }
  backend_.flush();
}

X11Window::~X11Window() {
  *alive_ = false;
  if (mapTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(mapTimer_);
  if (raiseTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(raiseTimer_);
  if (backend_.ownsFocus()) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) backend_.restoreFocusOwner();
  }
  if (drag_) XUngrabPointer(display_, CurrentTime);
  backend_.unregisterWindow(window_);
  forgetRegionWindows();
  XDestroyWindow(display_, window_);
  if (backBuffer_) XFreePixmap(display_, backBuffer_);
  if (gc_) XFreeGC(display_, gc_);
  if (colormap_) XFreeColormap(display_, colormap_);
  if (arrowCursor_) XFreeCursor(display_, arrowCursor_);
  if (handCursor_) XFreeCursor(display_, handCursor_);
  backend_.flush();
}

void X11Window::handleEvent(const XEvent& event) {
  // Every branch calls the client last: the client may destroy this window.
  switch (event.type) {
    case Expose:
      // The server has painted it from the back buffer, the window's background.
      return;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) windowDestroyed();
      return;
    case ReparentNotify:
      if (event.xreparent.window == window_) parent_ = event.xreparent.parent;
      return;
    case ConfigureNotify:
      handleConfigure(event.xconfigure);
      return;
    case VisibilityNotify:
      keepAboveWithoutWindowManager(event.xvisibility);
      return;
    case MapNotify:
      mapped_ = true;
      if (states_.miniaturized) {
        states_.miniaturized = false;
        if (backend_.hasWindowManager()) client_.backendStatesChanged(states_);
      }
      sendStatesAfterMap();
      if (focusOnMap_) {
        focusOnMap_ = false;
        takeFocus();
      }
      backend_.flush();
      return;
    case UnmapNotify:
      mapped_ = false;
      if (drag_) endDrag(nullptr);
      return;
    case PropertyNotify: {
      const Atom atom = event.xproperty.atom;
      if (atom == backend_.atoms()._NET_WM_STATE && backend_.hasWindowManager() &&
          !netStateReadPosted_) {
        // Read once for a burst of changes (our own writes before mapping come in a row).
        netStateReadPosted_ = true;
        runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
          if (alive.expired()) return;
          netStateReadPosted_ = false;
          handleNetStateChange();
          backend_.flush();
        });
      }
      return;
    }
    case FocusIn:
    case FocusOut: {
      const XFocusChangeEvent& focus = event.xfocus;
      if (event.type == FocusIn) mayHaveFocus_ = true;
      if (focus.detail == NotifyPointer || focus.detail == NotifyInferior ||
          focus.mode == NotifyGrab || focus.mode == NotifyUngrab) {
        return;
      }
      client_.backendFocusChanged(event.type == FocusIn);
      return;
    }
    case ClientMessage: {
      const XClientMessageEvent& message = event.xclient;
      if (message.message_type == backend_.atoms().WM_PROTOCOLS && message.format == 32 &&
          static_cast<Atom>(message.data.l[0]) == backend_.atoms().WM_DELETE_WINDOW) {
        client_.backendCloseRequested();
      }
      // WM_TAKE_FOCUS, offered only to window managers that would focus the window
      // anyway, is left unanswered: the focus stays where it is.
      return;
    }
    case EnterNotify:
    case LeaveNotify:
    case MotionNotify:
    case ButtonPress:
    case ButtonRelease:
      handlePointerEvent(event);
      return;
    default:
      return;
  }
}

}  // namespace platform::x11

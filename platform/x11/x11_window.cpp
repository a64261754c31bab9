// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/x11_window.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/x11/error_trap.h"
#include "platform/x11/property_readers.h"
#include "platform/x11/x11_backend.h"

namespace platform::x11 {
namespace {

// EWMH _NET_WM_STATE actions and _NET_WM_MOVERESIZE directions.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
constexpr long kNetWmMoveResizeMove = 8;
// Source indication of EWMH requests: 1 = a normal application.
constexpr long kSourceApplication = 1;
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
// _MOTIF_WM_HINTS: flags bit 1 says the decorations field is set.
constexpr unsigned long kMotifHintsDecorations = 1UL << 1;
// How far one notch of a wheel scrolls, in logical points.
constexpr double kScrollStep = 40.0;
constexpr int kMaxDeviceSize = 32767;

int toDeviceLength(double logical, double scale) {
  if (logical >= kNoSizeLimit / 2) return kMaxDeviceSize;
  const double device = std::round(logical * scale);
  return static_cast<int>(std::clamp(device, 1.0, static_cast<double>(kMaxDeviceSize)));
}

std::uint8_t channel(std::uint32_t pixel, int shift) {
  return static_cast<std::uint8_t>((pixel >> shift) & 0xff);
}

// Premultiplied `src` over the opaque colour `dst` (both 0xAARRGGBB).
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t alpha = src >> 24;
  if (alpha == 0xff) return src;
  const std::uint32_t inverse = 255 - alpha;
  std::uint32_t out = 0xff000000;
  for (int shift : {16, 8, 0}) {
    const std::uint32_t value = channel(src, shift) + (channel(dst, shift) * inverse + 127) / 255;
    out |= std::min<std::uint32_t>(value, 255) << shift;
  }
  return out;
}

// Scales an 8-bit component into the bits of a visual's channel mask.
unsigned long intoMask(std::uint32_t component, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = bits >= 8 ? component << (bits - 8) : component >> (8 - bits);
  return (value << shift) & mask;
}

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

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

void X11Window::setPointerRegions(std::span<const PixelRect> regions) {
  const std::vector<PixelRect> placed = std::move(regions_);
  regions_.assign(regions.begin(), regions.end());
  std::erase_if(regions_, [](const PixelRect& r) { return r.width <= 0 || r.height <= 0; });
  placeRegionWindows(placed);
  if (placed.empty() != regions_.empty()) XSelectInput(display_, window_, eventMask());
  backend_.flush();
}

void X11Window::placeRegionWindows(std::span<const PixelRect> placed) {
  while (regionWindows_.size() > regions_.size()) {
    backend_.unregisterRegionWindow(regionWindows_.back());
    XDestroyWindow(display_, regionWindows_.back());
    regionWindows_.pop_back();
  }
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    const PixelRect& r = regions_[i];
    if (i < regionWindows_.size()) {
      if (i < placed.size() && placed[i] == r) continue;
      XMoveResizeWindow(display_, regionWindows_[i], r.x, r.y, static_cast<unsigned>(r.width),
                        static_cast<unsigned>(r.height));
      continue;
    }
    // Input-only, selecting only crossings: presses and moves with a button held go on
    // to the window itself, and the window's cursor shows through.
    XSetWindowAttributes attributes{};
    attributes.event_mask = EnterWindowMask | LeaveWindowMask;
    const Window region = XCreateWindow(display_, window_, r.x, r.y, static_cast<unsigned>(r.width),
                                        static_cast<unsigned>(r.height), 0, 0, InputOnly,
                                        CopyFromParent, CWEventMask, &attributes);
    backend_.registerRegionWindow(region, this);
    XMapWindow(display_, region);
    regionWindows_.push_back(region);
  }
}

void X11Window::forgetRegionWindows() {
  for (Window region : regionWindows_) backend_.unregisterRegionWindow(region);
  regionWindows_.clear();
}

void X11Window::handleRegionEvent(const XEvent& event) {
  if (event.type != EnterNotify && event.type != LeaveNotify) return;
  if (drag_ || !pointerInside_) return;
  const auto found = std::find(regionWindows_.begin(), regionWindows_.end(), event.xany.window);
  if (found == regionWindows_.end()) return;
  const PixelRect& region = regions_[static_cast<std::size_t>(found - regionWindows_.begin())];
  // Where the pointer is now, inside the region it entered or past the one it left.
  deliverCrossing(region.x + event.xcrossing.x, region.y + event.xcrossing.y);
}

void X11Window::deliverCrossing(int x, int y) {
  // One crossing may be told by two windows (a region's leave and the window's enter).
  if (lastMove_ && lastMove_->first == x && lastMove_->second == y) return;
  deliver(PointerEvent::Phase::Move, x, y);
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

// --- Properties -------------------------------------------------------------------------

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
  // WM_TAKE_FOCUS is never offered: some window managers focus a window that offers it
  // even when its input hint is False.
  Atom protocols[] = {backend_.atoms().WM_DELETE_WINDOW};
  XSetWMProtocols(display_, window_, protocols, 1);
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

// --- Geometry -----------------------------------------------------------------------------

double X11Window::scale() const {
  return backend_.scale();
}

DeviceRect X11Window::clampToLimits(DeviceRect rect) const {
  const double scale = backend_.scale();
  const int minWidth = std::max(1, static_cast<int>(std::ceil(minSize_.width * scale - 1e-9)));
  const int minHeight = std::max(1, static_cast<int>(std::ceil(minSize_.height * scale - 1e-9)));
  const int maxWidth = std::max(minWidth, toDeviceLength(maxSize_.width, scale));
  const int maxHeight = std::max(minHeight, toDeviceLength(maxSize_.height, scale));
  rect.width = std::clamp(rect.width, minWidth, maxWidth);
  rect.height = std::clamp(rect.height, minHeight, maxHeight);
  return rect;
}

DeviceRect X11Window::fitToServer(DeviceRect rect) {
  // Sizes are cut to what a server will allocate before anything is made at them, and a
  // place off every screen is moved onto one.
  const DeviceRect largest = backend_.largestWindow();
  rect.width = std::clamp(rect.width, 1, largest.width);
  rect.height = std::clamp(rect.height, 1, largest.height);
  return backend_.onScreen(rect);
}

void X11Window::reportFrameLater() {
  // The content asked for a frame that the window could not take; it hears of the one it
  // got once the call that asked has returned.
  runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    client_.backendFrameChanged(backend_.toLogical(geometry_));
  });
}

platform::Status X11Window::setFrame(NSRect frame) {
  const DeviceRect asked = clampToLimits(backend_.toDevice(frame));
  const DeviceRect rect = fitToServer(asked);
  applyGeometry(rect);
  if (rect != asked) reportFrameLater();
  backend_.flush();
  return platform::Status::success();
}

void X11Window::applyGeometry(const DeviceRect& rect) {
  if (pendingGeometry_.empty() ? rect == geometry_ : rect == pendingGeometry_.back()) return;
  const bool resized = rect.width != geometry_.width || rect.height != geometry_.height;
  geometry_ = rect;
  // A fixed-size window tells the window manager its new size first, or it would refuse it.
  if (resized && (styleMask_ & NSWindowStyleMaskResizable) == 0) writeNormalHints();
  // Only a handful are ever outstanding; a window manager that answers none of them must
  // not make the list grow.
  if (pendingGeometry_.size() >= 16) pendingGeometry_.pop_front();
  pendingGeometry_.push_back(rect);
  if (requestedGeometry_.size() >= 16) requestedGeometry_.pop_front();
  requestedGeometry_.push_back(rect);
  XMoveResizeWindow(display_, window_, rect.x, rect.y, static_cast<unsigned>(rect.width),
                    static_cast<unsigned>(rect.height));
}

void X11Window::handleConfigure(const XConfigureEvent& event) {
  if (event.send_event) {
    // Window managers send these to say where a reparented window is on the root window;
    // any client can send one, though. Only the server is believed: the size stays that of
    // the last real event, and the place is asked of the server when a frame holds us.
    if (parent_ == backend_.root() || actual_.empty()) return;
    DeviceRect rect = actual_;
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, backend_.root(), 0, 0, &rect.x, &rect.y,
                               &child)) {
      return;
    }
    configured(rect);
    return;
  }
  // The server's own word on the size, whatever another client asked of it; cut to what
  // we will draw before it is used.
  DeviceRect rect{event.x, event.y, std::max(event.width, 1), std::max(event.height, 1)};
  if (parent_ != backend_.root()) {
    // A real ConfigureNotify of a reparented window is relative to the frame.
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, backend_.root(), 0, 0, &rect.x, &rect.y,
                               &child)) {
      rect.x = actual_.x;
      rect.y = actual_.y;
    }
  }
  actual_ = rect;
  configured(rect);
}

void X11Window::configured(DeviceRect rect) {
  const auto match = std::find(pendingGeometry_.begin(), pendingGeometry_.end(), rect);
  if (match != pendingGeometry_.end()) {
    // The server caught up with a geometry we asked for: nothing new to report.
    pendingGeometry_.erase(pendingGeometry_.begin(), match + 1);
    if (pendingGeometry_.empty()) geometry_ = rect;
    return;
  }
  if (!pendingGeometry_.empty() && std::find(requestedGeometry_.begin(), requestedGeometry_.end(),
                                             rect) != requestedGeometry_.end()) {
    // Some window managers (fluxbox) echo an older geometry of ours on their way to the
    // one asked for last: not news, and not to be asked for again.
    return;
  }
  pendingGeometry_.clear();
  if (rect == geometry_) return;
  // Another client may resize us to anything: the content never gets more than a server
  // would allocate, and without a window manager nobody else keeps the window on a screen.
  DeviceRect fitted = fitToServer(rect);
  if (backend_.hasWindowManager()) {
    fitted.x = rect.x;
    fitted.y = rect.y;
  }
  if (!backend_.hasWindowManager()) fitted = clampToLimits(fitted);
  geometry_ = rect;
  if (fitted != rect) {
    applyGeometry(fitted);
    rect = fitted;
  }
  client_.backendFrameChanged(backend_.toLogical(rect));
}

void X11Window::scaleChanged() {
  writeNormalHints();
  client_.backendScaleChanged(backend_.scale());
}

platform::Status X11Window::setZoomed(bool zoomed) {
  if (zoomed == states_.zoomed) return platform::Status::success();
  if (backend_.hasWindowManager()) {
    states_.zoomed = zoomed;
    if (mapped_) {
      sendNetState(zoomed, backend_.atoms()._NET_WM_STATE_MAXIMIZED_VERT,
                   backend_.atoms()._NET_WM_STATE_MAXIMIZED_HORZ);
    } else {
      writeNetState();
    }
    backend_.flush();
    return platform::Status::success();
  }
  states_.zoomed = zoomed;
  if (zoomed) {
    if (!restoreGeometry_) restoreGeometry_ = geometry_;
    applyGeometry(clampToLimits(backend_.monitorHolding(geometry_, MonitorArea::WorkArea)));
  } else if (restoreGeometry_ && !states_.fullScreen) {
    applyGeometry(*restoreGeometry_);
    restoreGeometry_.reset();
  }
  backend_.flush();
  const WindowStates states = states_;
  const NSRect frame = backend_.toLogical(geometry_);
  client_.backendFrameChanged(frame);
  client_.backendStatesChanged(states);
  return platform::Status::success();
}

platform::Status X11Window::setFullScreen(bool fullScreen) {
  if (fullScreen == states_.fullScreen) return platform::Status::success();
  if (backend_.hasWindowManager()) {
    states_.fullScreen = fullScreen;
    if (mapped_) {
      sendNetState(fullScreen, backend_.atoms()._NET_WM_STATE_FULLSCREEN);
    } else {
      writeNetState();
    }
    backend_.flush();
    return platform::Status::success();
  }
  states_.fullScreen = fullScreen;
  if (fullScreen) {
    if (!restoreGeometry_) restoreGeometry_ = geometry_;
    applyGeometry(backend_.monitorHolding(geometry_, MonitorArea::Frame));
  } else if (restoreGeometry_) {
    applyGeometry(states_.zoomed
                      ? clampToLimits(backend_.monitorHolding(geometry_, MonitorArea::WorkArea))
                      : *restoreGeometry_);
    if (!states_.zoomed) restoreGeometry_.reset();
  }
  backend_.flush();
  const WindowStates states = states_;
  client_.backendFrameChanged(backend_.toLogical(geometry_));
  client_.backendStatesChanged(states);
  return platform::Status::success();
}

platform::Status X11Window::setMiniaturized(bool miniaturized) {
  if (miniaturized == states_.miniaturized) return platform::Status::success();
  if (miniaturized) {
    if (backend_.hasWindowManager()) {
      XIconifyWindow(display_, window_, DefaultScreen(display_));
    } else {
      states_.miniaturized = true;
      XUnmapWindow(display_, window_);
    }
  } else if (wantMapped_ || backend_.hasWindowManager()) {
    XMapWindow(display_, window_);
    if (!backend_.hasWindowManager()) states_.miniaturized = false;
  }
  backend_.flush();
  if (!backend_.hasWindowManager()) client_.backendStatesChanged(states_);
  return platform::Status::success();
}

void X11Window::handleNetStateChange() {
  const Atoms& atoms = backend_.atoms();
  WindowStates states = states_;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window_, atoms._NET_WM_STATE, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success) {
    return;
  }
  bool vertical = false, horizontal = false, full = false, hidden = false;
  if (data != nullptr && format == 32) {
    const auto* list = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      vertical |= list[i] == atoms._NET_WM_STATE_MAXIMIZED_VERT;
      horizontal |= list[i] == atoms._NET_WM_STATE_MAXIMIZED_HORZ;
      full |= list[i] == atoms._NET_WM_STATE_FULLSCREEN;
      hidden |= list[i] == atoms._NET_WM_STATE_HIDDEN;
    }
  }
  if (data != nullptr) XFree(data);
  states.zoomed = vertical && horizontal;
  states.fullScreen = full;
  states.miniaturized = hidden;
  if (states == states_) return;
  states_ = states;
  client_.backendStatesChanged(states);
}

// --- Showing and focus --------------------------------------------------------------------

platform::Status X11Window::orderFront(bool wantsFocus) {
  wantMapped_ = true;
  if (!mapped_) {
    // The states and the desktop are in the properties already; a window manager reads
    // them when it manages the window.
    writeNetState();
    writeDesktop();
    writeNormalHints();
    if (wantsFocus && mayTakeFocus()) focusOnMap_ = true;
    if (backBuffer_) {
      mapNow();
    } else if (!mapWhenDrawn_) {
      // Shown with its first picture, so that no unpainted window is ever on screen; a
      // content that draws nothing still gets its window after a moment.
      mapWhenDrawn_ = true;
      mapTimer_ = runLoop().addTimer(std::chrono::milliseconds(500),
                                     [this, alive = std::weak_ptr<bool>(alive_)] {
                                       if (alive.expired()) return;
                                       mapTimer_ = 0;
                                       mapNow();
                                     });
    }
  } else {
    XRaiseWindow(display_, window_);
    if (wantsFocus && mayTakeFocus()) takeFocus();
  }
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::orderOut() {
  wantMapped_ = false;
  focusOnMap_ = false;
  mapWhenDrawn_ = false;
  if (mayHaveFocus_) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) backend_.restoreFocusOwner();
  }
  XWithdrawWindow(display_, window_, DefaultScreen(display_));
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::resignFocus() {
  focusOnMap_ = false;
  if (mayHaveFocus_) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) backend_.restoreFocusOwner();
  }
  backend_.flush();
  return platform::Status::success();
}

void X11Window::takeFocus() {
  // The one place that gives our window the focus; a non-activating window never gets it.
  if (!mayTakeFocus() || !client_.backendAcceptsFocus()) return;
  if (!mapped_) {
    focusOnMap_ = true;
    return;
  }
  backend_.rememberFocusOwner();
  mayHaveFocus_ = true;
  if (backend_.windowManagerSupports(backend_.atoms()._NET_ACTIVE_WINDOW)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = backend_.atoms()._NET_ACTIVE_WINDOW;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourceApplication;
    event.xclient.data.l[1] = static_cast<long>(backend_.lastEventTime());
    XSendEvent(display_, backend_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
  } else {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  }
  backend_.flush();
}

// --- Drawing ------------------------------------------------------------------------------

std::uint32_t X11Window::opaqueBackground() const {
  return background_ | 0xff000000;
}

void X11Window::resizeBackBuffer(int width, int height) {
  if (backBuffer_ && width == backWidth_ && height == backHeight_) return;
  // The picture is redrawn whole at a new size, so nothing of the old one is kept.
  if (backBuffer_) XFreePixmap(display_, backBuffer_);
  backBuffer_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), static_cast<unsigned>(depth_));
  backWidth_ = width;
  backHeight_ = height;
  // Exposed parts are painted by the server from the picture from now on.
  XSetWindowBackgroundPixmap(display_, window_, backBuffer_);
}

void X11Window::copyToWindow(int x, int y, int width, int height) {
  XCopyArea(display_, backBuffer_, window_, gc_, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), x, y);
}

void X11Window::putPixels(const PixelBuffer& pixels, const PixelRect& rect) {
  const bool composite = !argbVisual_ || opaque_;
  const std::uint32_t under = opaqueBackground();
  const bool plainFormat =
      visual_->red_mask == 0xff0000 && visual_->green_mask == 0xff00 && visual_->blue_mask == 0xff;
  auto source = [&](int column, int row) { return pixels.pixel(rect.x + column, rect.y + row); };

  bool direct = plainFormat;
  if (direct && composite) {
    // Opaque pixels need no compositing: the picture goes to the server as it is.
    for (int row = 0; row < rect.height && direct; ++row) {
      for (int column = 0; column < rect.width; ++column) {
        if ((source(column, row) >> 24) != 0xff) {
          direct = false;
          break;
        }
      }
    }
  }
  if (direct) {
    XImage* image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                     const_cast<char*>(reinterpret_cast<const char*>(pixels.data.data())),
                     static_cast<unsigned>(pixels.width), static_cast<unsigned>(pixels.height), 32,
                     pixels.stride);
    if (image == nullptr) return;
    if (image->bits_per_pixel == 32) {
      // The data is in this machine's byte order; Xlib swaps it when the server's differs.
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
      XPutImage(display_, backBuffer_, gc_, image, rect.x, rect.y, rect.x, rect.y,
                static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
      image->data = nullptr;  // the content owns it
      XDestroyImage(image);
      return;
    }
    image->data = nullptr;
    XDestroyImage(image);
  }

  // Converted a band of rows at a time, so that only a small part of the picture is ever
  // copied.
  const int bandRows = std::max(1, std::min(rect.height, 16384 / std::max(rect.width, 1)));
  const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * 4;
  scratch_.resize(rowBytes * static_cast<std::size_t>(bandRows));
  for (int top = 0; top < rect.height; top += bandRows) {
    const int rows = std::min(bandRows, rect.height - top);
    XImage* image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                     reinterpret_cast<char*>(scratch_.data()), static_cast<unsigned>(rect.width),
                     static_cast<unsigned>(rows), 32, static_cast<int>(rowBytes));
    if (image == nullptr) return;
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    const bool plain = plainFormat && image->bits_per_pixel == 32;
    auto* out = reinterpret_cast<std::uint32_t*>(scratch_.data());
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < rect.width; ++column) {
        std::uint32_t pixel = source(column, top + row);
        if (composite) pixel = over(pixel, under);
        if (plain) {
          out[static_cast<std::size_t>(row) * static_cast<std::size_t>(rect.width) +
              static_cast<std::size_t>(column)] = pixel;
        } else {
          XPutPixel(image, column, row,
                    intoMask(channel(pixel, 16), visual_->red_mask) |
                        intoMask(channel(pixel, 8), visual_->green_mask) |
                        intoMask(channel(pixel, 0), visual_->blue_mask) |
                        (argbVisual_ ? (pixel & 0xff000000u) : 0));
        }
      }
    }
    XPutImage(display_, backBuffer_, gc_, image, 0, 0, rect.x, rect.y + top,
              static_cast<unsigned>(rect.width), static_cast<unsigned>(rows));
    image->data = nullptr;  // scratch_ owns it
    XDestroyImage(image);
  }
  // A band buffer larger than a few rows is not kept between frames.
  if (scratch_.capacity() > 64 * 1024) std::vector<std::uint8_t>().swap(scratch_);
}

void X11Window::present(const PixelBuffer& pixels, std::span<const PixelRect> damage) {
  // The back buffer holds the content's whole picture at the content's size; a window of
  // another size for a moment shows the part that fits, and the server paints what is
  // exposed from it. A picture larger than any window we make is cut.
  const DeviceRect largest = backend_.largestWindow();
  const int width = std::min(pixels.width, largest.width);
  const int height = std::min(pixels.height, largest.height);
  const auto needed = static_cast<unsigned long long>(std::max(pixels.stride, 0)) *
                      static_cast<unsigned long long>(std::max(pixels.height, 0));
  if (width <= 0 || height <= 0 || pixels.data.data() == nullptr ||
      static_cast<long long>(pixels.stride) < static_cast<long long>(pixels.width) * 4 ||
      pixels.data.size() < needed) {
    return;
  }
  const PixelRect whole{0, 0, width, height};
  if (!backBuffer_ || width != backWidth_ || height != backHeight_) {
    resizeBackBuffer(width, height);
    damage = std::span(&whole, 1);
  }
  // No damage listed means that everything changed.
  if (damage.empty()) damage = std::span(&whole, 1);
  for (const PixelRect& damaged : damage) {
    const int left = std::max(damaged.x, 0);
    const int top = std::max(damaged.y, 0);
    const int right = std::min(damaged.x + damaged.width, width);
    const int bottom = std::min(damaged.y + damaged.height, height);
    if (right <= left || bottom <= top) continue;
    const PixelRect clipped{left, top, right - left, bottom - top};
    putPixels(pixels, clipped);
    if (mapped_) copyToWindow(clipped.x, clipped.y, clipped.width, clipped.height);
  }
  if (mapWhenDrawn_) mapNow();
  backend_.flush();
}

void X11Window::mapNow() {
  mapWhenDrawn_ = false;
  if (mapTimer_ != 0) {
    runLoop().cancelTimer(mapTimer_);
    mapTimer_ = 0;
  }
  if (!wantMapped_) return;
  XMapRaised(display_, window_);
  backend_.flush();
  if (!cursor_) {
    runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      defineArrowCursor();
      backend_.flush();
    });
  }
}

void X11Window::defineArrowCursor() {
  // Themed cursors cost round trips to the server (Xcursor asks for RENDER), so the
  // arrow is made once the first picture is up rather than on the way to it.
  if (!arrowCursor_) arrowCursor_ = XCreateFontCursor(display_, XC_left_ptr);
  if (!cursor_) {
    cursor_ = arrowCursor_;
    XDefineCursor(display_, window_, cursor_);
  }
}

void X11Window::setCursor(CursorShape shape) {
  if (!arrowCursor_) arrowCursor_ = XCreateFontCursor(display_, XC_left_ptr);
  Cursor cursor = arrowCursor_;
  if (shape == CursorShape::PointingHand) {
    if (!handCursor_) handCursor_ = XCreateFontCursor(display_, XC_hand2);
    cursor = handCursor_;
  }
  cursor_ = cursor;
  XDefineCursor(display_, window_, cursor);
  backend_.flush();
}

// --- Dragging -----------------------------------------------------------------------------

platform::Status X11Window::beginDrag() {
  if (drag_) return platform::Status::success();
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int buttons = 0;
  XQueryPointer(display_, window_, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons);
  if ((buttons & Button1Mask) == 0) {
    // The button was let go before the request came: there is nothing to drag with.
    return platform::Status::success();
  }
  // Anchor the drag where the button went down: the pointer has moved on by the time the
  // content decides that this press is a drag.
  const Drag anchor = press_ ? *press_ : Drag{rootX, rootY, geometry_.x, geometry_.y};
  if (backend_.windowManagerSupports(backend_.atoms()._NET_WM_MOVERESIZE)) {
    // The window manager moves the window from here on and takes the pointer; the
    // release never reaches us, so the content sees it now.
    XUngrabPointer(display_, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = backend_.atoms()._NET_WM_MOVERESIZE;
    event.xclient.format = 32;
    event.xclient.data.l[0] = anchor.startRootX;
    event.xclient.data.l[1] = anchor.startRootY;
    event.xclient.data.l[2] = kNetWmMoveResizeMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    XSendEvent(display_, backend_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
    press_.reset();
    backend_.flush();
    deliver(PointerEvent::Phase::Up, x, y, 1);
    return platform::Status::success();
  }
  const int grabbed = XGrabPointer(display_, window_, False, ButtonReleaseMask | PointerMotionMask,
                                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (grabbed != GrabSuccess) {
    return platform::Status::failure("the pointer is grabbed by another client");
  }
  drag_ = anchor;
  backend_.flush();
  return platform::Status::success();
}

void X11Window::endDrag(const XButtonEvent* release) {
  drag_.reset();
  XUngrabPointer(display_, CurrentTime);
  backend_.flush();
  if (release != nullptr) deliver(PointerEvent::Phase::Up, release->x, release->y, 1);
}

// --- Events -------------------------------------------------------------------------------

void X11Window::deliver(PointerEvent::Phase phase, int x, int y, int button, double dx, double dy) {
  const double scale = backend_.scale();
  PointerEvent event;
  event.phase = phase;
  event.position = {x / scale, y / scale};
  event.button = button;
  event.scrollDeltaX = dx;
  event.scrollDeltaY = dy;
  if (phase == PointerEvent::Phase::Move) {
    lastMove_.emplace(x, y);
  } else if (phase == PointerEvent::Phase::Enter || phase == PointerEvent::Phase::Leave) {
    lastMove_.reset();
  }
  client_.backendPointerEvent(event);
}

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
  // A window manager keeps a floating window above the others; without one, the window
  // does it itself.
  return !backend_.hasWindowManager() && level_ >= kNSFloatingWindowLevel && mapped_ &&
         parent_ == backend_.root();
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
  Window rootReturn = None, parentReturn = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, backend_.root(), &rootReturn, &parentReturn, &children, &count)) {
    return false;
  }
  // The children come from the bottom of the stack to its top.
  unsigned index = 0;
  while (index < count && children[index] != window_) ++index;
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
      return;
    }
    case EnterNotify:
      if (event.xcrossing.detail == NotifyInferior) {
        // Back from a region window: still inside.
        if (!drag_ && pointerInside_) deliverCrossing(event.xcrossing.x, event.xcrossing.y);
        return;
      }
      if (drag_ || pointerInside_) return;
      pointerInside_ = true;
      deliver(PointerEvent::Phase::Enter, event.xcrossing.x, event.xcrossing.y);
      return;
    case LeaveNotify:
      // Into a region window: still inside; the region's own enter says where.
      if (event.xcrossing.detail == NotifyInferior) return;
      if (drag_ || !pointerInside_) return;
      pointerInside_ = false;
      deliver(PointerEvent::Phase::Leave, event.xcrossing.x, event.xcrossing.y);
      return;
    case MotionNotify: {
      const XMotionEvent& motion = event.xmotion;
      if (drag_) {
        DeviceRect moved = geometry_;
        moved.x = drag_->startX + (motion.x_root - drag_->startRootX);
        moved.y = drag_->startY + (motion.y_root - drag_->startRootY);
        applyGeometry(moved);
        backend_.flush();
        client_.backendFrameChanged(backend_.toLogical(moved));
        return;
      }
      deliver(PointerEvent::Phase::Move, motion.x, motion.y);
      return;
    }
    case ButtonPress: {
      const XButtonEvent& button = event.xbutton;
      switch (button.button) {
        case Button4:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, 0, -kScrollStep);
          return;
        case Button5:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, 0, kScrollStep);
          return;
        case 6:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, -kScrollStep, 0);
          return;
        case 7:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, kScrollStep, 0);
          return;
        case Button1:
        case Button2:
        case Button3:
          if (drag_) return;
          if (button.button == Button1) {
            press_ = Drag{button.x_root, button.y_root, geometry_.x, geometry_.y};
          }
          deliver(PointerEvent::Phase::Down, button.x, button.y, static_cast<int>(button.button));
          return;
        default:
          return;
      }
    }
    case ButtonRelease: {
      const XButtonEvent& button = event.xbutton;
      if (button.button < Button1 || button.button > Button3) return;
      if (button.button == Button1) press_.reset();
      if (drag_) {
        if (button.button == Button1) endDrag(&button);
        return;
      }
      deliver(PointerEvent::Phase::Up, button.x, button.y, static_cast<int>(button.button));
      return;
    }
    default:
      return;
  }
}

// --- Icon ---------------------------------------------------------------------------------

// _NET_WM_ICON: for each picture its width, its height and its pixels as 0xAARRGGBB, each in
// one CARDINAL (a long on the client side, whatever its size).
platform::Status X11Window::setIcon(std::span<const IconImage> images) {
  constexpr int kMaxIconSide = 1024;
  std::vector<unsigned long> cardinals;
  for (const IconImage& image : images) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxIconSide ||
        image.height > kMaxIconSide ||
        image.argb.size() != static_cast<std::size_t>(image.width) * image.height) {
      return platform::Status::failure("an icon picture's pixels do not match its size");
    }
    cardinals.push_back(static_cast<unsigned long>(image.width));
    cardinals.push_back(static_cast<unsigned long>(image.height));
    cardinals.insert(cardinals.end(), image.argb.begin(), image.argb.end());
  }
  iconCardinals_ = std::move(cardinals);
  writeIcon();
  backend_.flush();
  return platform::Status::success();
}

void X11Window::writeIcon() {
  const Atom icon = backend_.atoms()._NET_WM_ICON;
  if (iconCardinals_.empty()) {
    XDeleteProperty(display_, window_, icon);
  } else {
    XChangeProperty(display_, window_, icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconCardinals_.data()),
                    static_cast<int>(iconCardinals_.size()));
  }
}

}  // namespace platform::x11

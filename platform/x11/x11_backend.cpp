// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/x11_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "platform/fatal_failure.h"
#include "platform/x11/clipboard_owner.h"
#include "platform/x11/error_trap.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/property_readers.h"
#include "platform/x11/termination_signals.h"
#include "platform/x11/x11_window.h"
#include "platform/x11_backend_factory.h"

namespace platform::x11 {
namespace {

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The backend that signal and exit handling act on.
X11Backend* gLiveBackend = nullptr;

void writeLine(const char* line) {
  // A plain write: Xlib is in no state to be trusted with stdio buffers here.
  const ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  (void)ignored;
}

int onIOError(Display* display) {
  (void)display;
  reportFatalFailure("lost the connection to the X server");
  return 0;
}

// Called where Xlib would end the process after the I/O error: it returns instead, Xlib
// marks the connection dead (every later call on it returns at once), and the program
// ends once the run loop does. Nothing can be restored over a connection that is gone.
void onIOErrorExit(Display* display, void* data) {
  (void)display;
  (void)data;
}

// Requests made while one of these lives may fail without a word: each must have a reply
// (so that its error, if any, has come by the time it returns), and no sync is needed.
class ExpectedErrors {
 public:
  explicit ExpectedErrors(Display* display)
      : display_(display), first_(NextRequest(display)), outer_(innermost_) {
    innermost_ = this;
  }
  ~ExpectedErrors() { innermost_ = outer_; }
  ExpectedErrors(const ExpectedErrors&) = delete;
  ExpectedErrors& operator=(const ExpectedErrors&) = delete;

  bool failed() const { return failed_; }
  // Takes `error` when it belongs to a request of the innermost scope.
  static bool take(Display* display, const XErrorEvent& error) {
    ExpectedErrors* scope = innermost_;
    if (scope == nullptr || scope->display_ != display || error.serial < scope->first_)
      return false;
    scope->failed_ = true;
    return true;
  }

 private:
  static inline ExpectedErrors* innermost_ = nullptr;
  Display* display_;
  unsigned long first_;
  ExpectedErrors* outer_;
  bool failed_ = false;
};

// Errors the server reports for our requests. Xlib's own handler ends the process, and
// with it the chance to put the keymap back; every error is one line here, and the code
// that made the request finds out from its effect (or an ErrorTrap) and goes on.
int onProtocolError(Display* display, XErrorEvent* error) {
  if (ExpectedErrors::take(display, *error)) return 0;
  // Once the program is ending (of a fatal failure, or because the desktop that started it
  // took it back), what the teardown is refused follows from it: the first reason's own
  // line is the one said.
  if (isRunEnding()) return 0;
  constexpr int kMaxReported = 50;
  static int reported = 0;
  if (reported > kMaxReported) return 0;
  char description[160] = {};
  XGetErrorText(display, error->error_code, description, sizeof description - 1);
  char line[320];
  if (++reported > kMaxReported) {
    std::snprintf(line, sizeof line, "kelvanu: X errors keep coming; no more are reported\n");
  } else {
    std::snprintf(line, sizeof line,
                  "kelvanu: the X server refused a request (%s; request %u.%u, resource 0x%lx)\n",
                  description, static_cast<unsigned>(error->request_code),
                  static_cast<unsigned>(error->minor_code), error->resourceid);
  }
  writeLine(line);
  return 0;
}

void onExit() {
  if (gLiveBackend != nullptr) gLiveBackend->shutdown();
}

std::terminate_handler gPreviousTerminate = nullptr;

[[noreturn]] void onTerminate() {
  // An exception nobody caught: the keymap goes back before the process aborts.
  if (gLiveBackend != nullptr) gLiveBackend->shutdown();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

PropertyBytes bytesOf(Atom type, int format, unsigned long count, const unsigned char* data) {
  return {.type = type, .format = format, .count = count, .data = data};
}

// One property of `window`, handed to `read` while Xlib holds it.
template <class Read>
auto withProperty(Display* display, Window window, Atom property, Atom type, long maxItems,
                  Read&& read) -> decltype(read(PropertyBytes{})) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &format,
                         &count, &after, &data) != Success) {
    data = nullptr;
    count = 0;
  }
  auto result = read(bytesOf(actualType, format, count, data));
  if (data != nullptr) XFree(data);
  return result;
}

Time eventTime(const XEvent& event) {
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      return event.xkey.time;
    case ButtonPress:
    case ButtonRelease:
      return event.xbutton.time;
    case MotionNotify:
      return event.xmotion.time;
    case EnterNotify:
    case LeaveNotify:
      return event.xcrossing.time;
    case PropertyNotify:
      return event.xproperty.time;
    default:
      return CurrentTime;
  }
}

// Reads a 32-bit property of `window` into `out`, each item cut back to 32 bits.
bool readLongs(Display* display, Window window, Atom property, Atom type,
               std::vector<unsigned long>& out, long maxItems = 1024) {
  out.clear();
  return withProperty(display, window, property, type, maxItems, [&](const PropertyBytes& bytes) {
    const auto values = cardinalsOf(bytes, type);
    if (values) out.assign(values->begin(), values->end());
    return values.has_value();
  });
}

// An 8-bit text property of `type`, at most `maxBytes` of it; empty when it is of
// another type or format.
std::string readText(Display* display, Window window, Atom property, Atom type, long maxBytes) {
  return withProperty(display, window, property, type, (maxBytes + 3) / 4,
                      [&](const PropertyBytes& bytes) -> std::string {
                        if (bytes.data == nullptr || bytes.format != 8 || bytes.type != type)
                          return {};
                        return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
                      });
}

std::optional<Window> readWindow(Display* display, Window window, Atom property) {
  return withProperty(display, window, property, XA_WINDOW, 1, [](const PropertyBytes& bytes) {
    const auto id = windowOf(bytes, XA_WINDOW);
    return id ? std::optional<Window>(*id) : std::nullopt;
  });
}

}  // namespace

X11Backend::X11Backend(Display* display)
    : display_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      atoms_(display) {
  XSetIOErrorHandler(&onIOError);
  XSetIOErrorExitHandler(display_, &onIOErrorExit, nullptr);
  previousErrorHandler_ = XSetErrorHandler(&onProtocolError);

  // Nothing of this connection has selected input on the root window yet.
  XSelectInput(display_, root_, PropertyChangeMask);

  int errorBase = 0;
  if (XRRQueryExtension(display_, &randrEventBase_, &errorBase)) {
    XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
  } else {
    randrEventBase_ = -1;
  }
  primary_ = monitors().front();
  // Xlib read RESOURCE_MANAGER when it connected; later changes are read from the root.
  if (const char* resources = XResourceManagerString(display_)) {
    const std::optional<double> dpi = xftDpiOf(resources);
    scale_ = dpi ? scaleForDpi(*dpi) : 1.0;
  }
  readWindowManager();

  keyboard_ = std::make_unique<Keyboard>(display_);
  keyboard_->setOwnWindows([this](Window window) { return isOurs(window); });
  clipboard_ = std::make_unique<ClipboardOwner>(display_);
  // The clipboard's window is told when it goes; its own events stay as they were.
  XSelectInput(display_, clipboard_->window(), PropertyChangeMask | StructureNotifyMask);

  connectionWatch_ =
      runLoop().watchReadable(ConnectionNumber(display_), [this] { dispatchPending(); });
  // Any round trip, made from a timer or a task as well as from an event, may bring
  // events into Xlib's queue that the socket will never report again: before the loop
  // sleeps they are handled, and what was asked of the server is sent.
  // XPending is the check: XQLength counts Xlib's own queue only, not the events that
  // xcb holds beneath it.
  queueWatch_ = runLoop().watchQueued([this] {
    if (XPending(display_) == 0) return false;
    dispatchPending();
    return true;
  });

  gLiveBackend = this;
  static bool exitHookInstalled = false;
  if (!exitHookInstalled) {
    exitHookInstalled = true;
    std::atexit(&onExit);
    gPreviousTerminate = std::set_terminate(&onTerminate);
  }
  signals_ = std::make_unique<TerminationSignals>([this](int number) {
    shutdown();
    // End the way the signal would have ended us, now that the keymap is back.
    signal(number, SIG_DFL);
    raise(number);
  });
  flush();
}

X11Backend::~X11Backend() {
  shutdown();
  if (typingTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(typingTimer_);
  if (connectionWatch_ != 0 && hasRunLoop()) runLoop().unwatch(connectionWatch_);
  if (queueWatch_ != 0 && hasRunLoop()) runLoop().unwatch(queueWatch_);
  signals_.reset();
  if (gLiveBackend == this) gLiveBackend = nullptr;
  clipboard_.reset();
  keyboard_.reset();
  XSync(display_, False);
  XSetIOErrorHandler(nullptr);
  XSetErrorHandler(previousErrorHandler_);
  XCloseDisplay(display_);
}

void X11Backend::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (keyboard_) keyboard_->restoreKeymap();
  if (clipboard_ && clipboard_->isOwner()) clipboard_->handOverToManager();
  XSync(display_, False);
}

void X11Backend::clipboardWindowDestroyed() {
  // Another client destroyed the window the clipboard is served from: no letter could be
  // copied any more. End the way a close would, keymap first.
  shutdown();
  XFlush(display_);
  reportFatalFailure("another X client destroyed the clipboard's window; ending");
}

// --- Connection -----------------------------------------------------------------------------

void X11Backend::flush() {
  // Events that replies brought into Xlib's queue meanwhile are handled by the loop's
  // queue check before it sleeps.
  XFlush(display_);
}

void X11Backend::dispatchPending() {
  // A burst of input (thousands of clicks sent at once) is taken a batch at a time: each
  // click starts work that goes on from the loop, and reading the whole burst first would
  // pile all of that up in memory. The rest waits in the server meanwhile.
  constexpr int kEventBatch = 64;
  for (int handled = 0; XPending(display_) > 0; ++handled) {
    if (handled == kEventBatch) {
      // The loop's queue check comes back for the events Xlib holds already.
      XFlush(display_);
      return;
    }
    XEvent event;
    XNextEvent(display_, &event);
    dispatch(event);
  }
  XFlush(display_);
}

void X11Backend::dispatch(XEvent& event) {
  const Time time = eventTime(event);
  if (time != CurrentTime) lastEventTime_ = time;

  if (keyboard_->handleEvent(event)) return;
  if (clipboard_->handleEvent(event)) return;
  if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&event);
    monitors_.clear();
    workArea_.reset();
    primary_ = monitors().front();
    return;
  }
  if (clipboard_ && event.type == DestroyNotify &&
      event.xdestroywindow.window == clipboard_->window()) {
    clipboardWindowDestroyed();
    return;
  }
  if (event.xany.window == root_) {
    if (event.type == PropertyNotify) {
      handleRootProperty(event.xproperty);
    } else if (!hasWindowManager() && mayCoverOurWindows(event)) {
      // Copy first: a window may go while it looks.
      std::vector<Window> windows;
      for (const auto& [window, owner] : windows_) windows.push_back(window);
      for (Window window : windows) {
        const auto found = windows_.find(window);
        if (found != windows_.end()) found->second->otherWindowRestacked();
      }
    }
    return;
  }
  const auto found = windows_.find(event.xany.window);
  if (found != windows_.end()) {
    found->second->handleEvent(event);
  } else if (const auto region = regionWindows_.find(event.xany.window);
             region != regionWindows_.end()) {
    region->second->handleRegionEvent(event);
  }
}

void X11Backend::handleRootProperty(const XPropertyEvent& event) {
  if (event.atom == atoms_.RESOURCE_MANAGER) {
    const double before = scale_;
    readScale();
    if (scale_ != before) {
      // Copy first: a window's client may close windows while it hears of the change.
      std::vector<Window> windows;
      for (const auto& [window, owner] : windows_) windows.push_back(window);
      for (Window window : windows) {
        const auto found = windows_.find(window);
        if (found != windows_.end()) found->second->scaleChanged(before);
      }
    }
  } else if (event.atom == atoms_._NET_SUPPORTING_WM_CHECK || event.atom == atoms_._NET_SUPPORTED) {
    readWindowManager();
    workArea_.reset();
  } else if (event.atom == atoms_._NET_WORKAREA || event.atom == atoms_._NET_CURRENT_DESKTOP) {
    workArea_.reset();
  } else if (event.atom == atoms_._NET_ACTIVE_WINDOW && !ownsFocus()) {
    const std::optional<Window> active = readWindow(display_, root_, atoms_._NET_ACTIVE_WINDOW);
    if (active && !isOurs(*active)) previousFocus_ = *active;
  }
}

void X11Backend::readWindowManager() {
  wmCheckWindow_ = 0;
  wmSupported_.clear();
  wmFocusesNoInputWindows_ = false;
  const std::optional<Window> check = readWindow(display_, root_, atoms_._NET_SUPPORTING_WM_CHECK);
  if (!check) return;
  // A window manager that died leaves the property behind: its check window names
  // itself only while it lives.
  std::optional<Window> self;
  {
    ExpectedErrors gone(display_);
    self = readWindow(display_, *check, atoms_._NET_SUPPORTING_WM_CHECK);
    if (gone.failed()) return;
  }
  if (self != check) return;
  wmCheckWindow_ = *check;
  std::string name;
  {
    ExpectedErrors gone(display_);
    name = readText(display_, *check, atoms_._NET_WM_NAME, atoms_.UTF8_STRING, 256);
    if (gone.failed()) name.clear();
  }
  wmFocusesNoInputWindows_ = name == "i3";
  std::vector<unsigned long> supported;
  readLongs(display_, root_, atoms_._NET_SUPPORTED, XA_ATOM, supported, 4096);
  wmSupported_.assign(supported.begin(), supported.end());
}

bool X11Backend::windowManagerSupports(Atom hint) const {
  if (!hasWindowManager()) return false;
  for (Atom atom : wmSupported_) {
    if (atom == hint) return true;
  }
  return false;
}

bool X11Backend::hasCompositor() const {
  return XGetSelectionOwner(display_, atoms_.compositorSelection) != None;
}

void X11Backend::readScale() {
  const std::optional<double> dpi =
      withProperty(display_, root_, atoms_.RESOURCE_MANAGER, XA_STRING, 1 << 20,
                   [](const PropertyBytes& bytes) -> std::optional<double> {
                     if (bytes.data == nullptr || bytes.format != 8 || bytes.type != XA_STRING)
                       return std::nullopt;
                     return xftDpiOf(std::string_view(reinterpret_cast<const char*>(bytes.data),
                                                      static_cast<std::size_t>(bytes.count)));
                   });
  scale_ = dpi ? scaleForDpi(*dpi) : 1.0;
}

// --- Geometry --------------------------------------------------------------------------------

DeviceRect X11Backend::rootRect() const {
  return {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
}

const std::vector<DeviceRect>& X11Backend::monitors() {
  if (!monitors_.empty()) return monitors_;
  std::vector<MonitorReport> reports;
  if (randrEventBase_ >= 0) {
    int count = 0;
    XRRMonitorInfo* infos = XRRGetMonitors(display_, root_, True, &count);
    if (infos != nullptr) {
      for (int i = 0; i < count; ++i) {
        reports.push_back(
            {infos[i].x, infos[i].y, infos[i].width, infos[i].height, infos[i].primary != 0});
      }
      XRRFreeMonitors(infos);
    }
  }
  monitors_ = monitorsOf(reports, rootRect());
  return monitors_;
}

std::optional<DeviceRect> X11Backend::workArea() {
  if (!hasWindowManager()) return std::nullopt;
  if (workArea_) return *workArea_;
  const DeviceRect root = rootRect();
  const std::optional<DeviceRect> area = withProperty(
      display_, root_, atoms_._NET_WORKAREA, XA_CARDINAL, 4096, [&](const PropertyBytes& areas) {
        return withProperty(
            display_, root_, atoms_._NET_CURRENT_DESKTOP, XA_CARDINAL, 1,
            [&](const PropertyBytes& current) { return workAreaOf(areas, current, root); });
      });
  workArea_ = area;
  return area;
}

DeviceRect X11Backend::onScreen(const DeviceRect& rect) {
  return keptOnScreen(rect, monitors());
}

DeviceRect X11Backend::largestWindow() {
  // A window larger than the screen shows no more of itself; a cap also keeps the back
  // buffer and the content's picture within what a server will allocate.
  constexpr int kMaxSide = 8192;
  const DeviceRect root = rootRect();
  return {0, 0, std::clamp(root.width, 1, kMaxSide), std::clamp(root.height, 1, kMaxSide)};
}

DeviceRect X11Backend::monitorHolding(const DeviceRect& rect, MonitorArea area) {
  const std::vector<DeviceRect> all = monitors();
  DeviceRect best = all.front();
  long long bestOverlap = 0;
  for (const DeviceRect& monitor : all) {
    const long long overlap = overlapArea(monitor, rect);
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = monitor;
    }
  }
  return area == MonitorArea::Frame ? best : monitorWorkArea(best, workArea());
}

std::vector<ScreenDescription> X11Backend::screens() {
  const std::vector<DeviceRect> all = monitors();
  primary_ = all.front();
  const std::optional<DeviceRect> area = workArea();
  std::vector<ScreenDescription> result;
  for (const DeviceRect& monitor : all) {
    result.push_back({.frame = toLogical(monitor),
                      .visibleFrame = toLogical(monitorWorkArea(monitor, area)),
                      .scale = scale_});
  }
  flush();
  return result;
}

DeviceRect X11Backend::toDevice(const NSRect& frame) const {
  auto length = [this](double logical) {
    const double device = std::round(logical * scale_);
    return static_cast<int>(std::clamp(device, 1.0, 32767.0));
  };
  auto position = [this](double logical) {
    return static_cast<int>(std::clamp(std::round(logical * scale_), -32768.0, 32767.0));
  };
  return {primary_.x + position(frame.origin.x), primary_.y + position(frame.origin.y),
          length(frame.size.width), length(frame.size.height)};
}

NSRect X11Backend::toLogical(const DeviceRect& rect) const {
  return NSMakeRect((rect.x - primary_.x) / scale_, (rect.y - primary_.y) / scale_,
                    rect.width / scale_, rect.height / scale_);
}

NSPoint X11Backend::toLogical(int rootX, int rootY) const {
  return {(rootX - primary_.x) / scale_, (rootY - primary_.y) / scale_};
}

NSPoint X11Backend::pointerLocation() {
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int buttons = 0;
  XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons);
  flush();
  return toLogical(rootX, rootY);
}

// --- Windows and focus ----------------------------------------------------------------------

std::unique_ptr<BackendWindow> X11Backend::createWindow(WindowClient& client,
                                                        const WindowDescription& description) {
  return std::make_unique<X11Window>(*this, client, description);
}

void X11Backend::registerWindow(Window window, X11Window* owner) {
  windows_[window] = owner;
}

void X11Backend::registerRegionWindow(Window window, X11Window* owner) {
  regionWindows_[window] = owner;
}

void X11Backend::unregisterRegionWindow(Window window) {
  regionWindows_.erase(window);
}

void X11Backend::unregisterWindow(Window window) {
  windows_.erase(window);
  if (previousFocus_ == window) previousFocus_ = 0;
}

bool X11Backend::mayCoverOurWindows(const XEvent& event) const {
  // What the root window hears of its children: a window of another client that comes
  // to the top of the stack or changes where it lies. Override-redirect windows (menus,
  // tooltips) may lie over ours while they are up.
  switch (event.type) {
    case MapNotify:
      return !event.xmap.override_redirect && !isOurs(event.xmap.window);
    case ConfigureNotify:
      return !event.xconfigure.override_redirect && !isOurs(event.xconfigure.window);
    case ReparentNotify:
      return event.xreparent.parent == root_ && !event.xreparent.override_redirect &&
             !isOurs(event.xreparent.window);
    case CirculateNotify:
      return event.xcirculate.place == PlaceOnTop && !isOurs(event.xcirculate.window);
    default:
      return false;
  }
}

bool X11Backend::isOurs(Window window) const {
  return windows_.contains(window) || regionWindows_.contains(window) ||
         (clipboard_ && window == clipboard_->window());
}

bool X11Backend::ownsFocus() {
  bool any = false;
  for (const auto& [window, owner] : windows_) any = any || owner->mayHaveFocus();
  if (!any) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return isOurs(focus);
}

void X11Backend::rememberFocusOwner() {
  // Called as one of our windows is about to take the focus.
  if (keyboard_) keyboard_->focusRequested();
  Window candidate = 0;
  if (windowManagerSupports(atoms_._NET_ACTIVE_WINDOW)) {
    candidate = readWindow(display_, root_, atoms_._NET_ACTIVE_WINDOW).value_or(0);
  }
  if (candidate == 0) {
    int revert = 0;
    XGetInputFocus(display_, &candidate, &revert);
  }
  if (candidate != None && candidate != PointerRoot && !isOurs(candidate)) {
    previousFocus_ = candidate;
  }
}

void X11Backend::restoreFocusOwner() {
  if (!ownsFocus()) return;
  if (keyboard_) keyboard_->focusRequested();
  const Window target = previousFocus_;
  bool viewable = false;
  if (target != 0) {
    ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    viewable = XGetWindowAttributes(display_, target, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    if (trap.failed()) viewable = false;
  }
  if (viewable && windowManagerSupports(atoms_._NET_ACTIVE_WINDOW)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atoms_._NET_ACTIVE_WINDOW;
    event.xclient.format = 32;
    // Source 2 (a pager): the user asked for this, so focus-stealing prevention lets it be.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(lastEventTime_);
    XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
  } else if (viewable) {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, target, RevertToPointerRoot, CurrentTime);
  } else if (!hasWindowManager()) {
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  }
  flush();
}

platform::Status X11Backend::setActivationPolicy(NSApplicationActivationPolicy policy) {
  (void)policy;
  return platform::Status::success();
}

platform::Status X11Backend::activate(BackendWindow* keyCandidate) {
  auto* window = dynamic_cast<X11Window*>(keyCandidate);
  if (window == nullptr) return platform::Status::success();
  if (window->isMapped()) XRaiseWindow(display_, window->xid());
  window->takeFocus();
  flush();
  return platform::Status::success();
}

platform::Status X11Backend::deactivate() {
  restoreFocusOwner();
  return platform::Status::success();
}

// --- Keyboard, trust, clipboard ------------------------------------------------------------

bool X11Backend::canCreateKeyEvent(KeyDirection direction) {
  (void)direction;
  return true;
}

bool X11Backend::windowManagerMovesWindows() const {
  if (nativeRoute_ && nativeRoute_->windowManagerMoveTakesFocus()) return false;
  return windowManagerSupports(atoms_._NET_WM_MOVERESIZE);
}

void X11Backend::postKeyEvent(const KeyEventDescription& event) {
  // The characters go out with the key-down; a key-up carries nothing more to type.
  if (!event.keyDown || event.units.empty()) return;
  if (nativeRoute_) {
    switch (nativeRoute_->focus()) {
      case NativeFocus::CommitClient:
        (void)nativeRoute_->commit(toUtf8(event.units));
        return;
      case NativeFocus::NativeWithoutCommit:
        // The clipboard holds the letter; XTest would reach no one.
        return;
      case NativeFocus::X11Window:
      case NativeFocus::Unknown:
        break;
    }
  }
  keyboard_->type(event.units);
  flush();
  followTyping();
}

void X11Backend::prepareKeyEvents(std::u16string_view units) {
  keyboard_->prepare(units);
  flush();
}

void X11Backend::followTyping() {
  // Characters the keyboard holds back are typed from its own timers, whose requests can
  // leave events in Xlib's queue; look after them while any are waiting.
  if (typingTimer_ != 0) return;
  if (!keyboard_->hasPending()) return;
  typingTimer_ = runLoop().addTimer(std::chrono::milliseconds(10), [this] {
    typingTimer_ = 0;
    flush();
    followTyping();
  });
}

bool X11Backend::isProcessTrusted() {
  return keyboard_->isUsable();
}

void X11Backend::showTrustPrompt() {
  // X11 has no permission to grant: the XTest extension is there or it is not.
}

void X11Backend::writeClipboard(std::string utf8,
                                std::function<void(std::optional<std::string> failure)> done) {
  if (nativeRoute_) nativeRoute_->writeClipboard(utf8);
  // The letter of the click follows the write: the question where it goes travels with
  // the claim, in its write and its round trip.
  clipboard_->write(std::move(utf8), lastEventTime_, std::move(done),
                    [this] { keyboard_->expectKeystroke(); });
  flush();
}

}  // namespace platform::x11

namespace platform {

std::unique_ptr<Backend> createX11Backend() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  auto backend = std::make_unique<x11::X11Backend>(display);
  if (auto route = x11::chooseNativeTextRoute()) backend->setNativeTextRoute(std::move(route));
  return backend;
}

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 backend on a real X server: a panel made through the generic window API, checked
// from a second connection the way a window manager or another client sees it.
//
// GoogleTest and the platform headers come before the X headers, whose macros (None,
// Bool, Status) clash with their names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/backend.h"
#include "platform/keyboard_events.h"
#include "platform/pasteboard.h"
#include "platform/screen.h"
#include "platform/window.h"
#include "platform/x11/screen_geometry.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_window.h"
#include "platform/x11_backend_factory.h"
#include "tests/desktop/desktop_session.h"
#include "tests/platform/end_like_the_program.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace {

using namespace desktop_test;
using platform::NSMakeRect;
using platform::NSPanel;
using platform::NSRect;
using platform::PointerEvent;

// Tests that need a different window derive their mask from this one, by adding the resizable bit
// or clearing the non-activating bit, so the remaining bits stay the same between tests.
constexpr platform::NSWindowStyleMask kPanelStyle =
    platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable |
    platform::NSWindowStyleMaskFullSizeContentView | platform::NSWindowStyleMaskNonactivatingPanel;

// What the window hands its content.
class RecordingContent : public platform::NSViewController {
 public:
  // Keeps the latest size and scale and drops earlier ones. The parameter hides the field of the
  // same name, hence the explicit this.
  void viewDidResize(platform::Size logical, double scale) override {
    size = logical;
    this->scale = scale;
  }
  // Events pile up in order of arrival until a test clears the vector, so saw() and last() look at
  // the whole history and not just at the latest step.
  void pointerEvent(const PointerEvent& event) override { events.push_back(event); }

  // Stays true once the phase has been recorded. A wait for a second event of the same phase would
  // end at once unless events is cleared in between.
  bool saw(PointerEvent::Phase phase) const {
    for (const auto& event : events) {
      if (event.phase == phase) return true;
    }
    return false;
  }
  // Searches from the back, so with several presses it finds the newest. The result points into
  // events: recording another event or clearing the vector can leave it dangling, so read it
  // before the session runs again. It is null when the phase has not been recorded.
  const PointerEvent* last(PointerEvent::Phase phase) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->phase == phase) return &*it;
    }
    return nullptr;
  }

  platform::Size size;
  // Zero until the first viewDidResize(), which tells "not reported yet" apart from a real scale.
  double scale = 0;
  std::vector<PointerEvent> events;
};

// ARGB32 pixels of one colour, for present().
struct Canvas {
  // The member initialisers use the parameters, not the fields, so the pixel count does not depend
  // on the order in which the fields are declared.
  Canvas(int width, int height, std::uint32_t colour)
      : width(width), height(height), pixels(static_cast<std::size_t>(width * height), colour) {}
  // Overwrites without blending and without clipping: the rectangle must lie inside the canvas. On
  // a canvas 200 wide, the pixel at column 10 of row 10 has index 10 * 200 + 10 = 2010.
  void fill(int x, int y, int w, int h, std::uint32_t colour) {
    for (int row = y; row < y + h; ++row) {
      for (int column = x; column < x + w; ++column) {
        pixels[static_cast<std::size_t>(row * width + column)] = colour;
      }
    }
  }
  // Describes the pixels in place rather than copying them here, so the canvas must outlive the
  // use of the result. The stride is in bytes: a canvas of 200x100 gives a stride of 800 and 80000
  // bytes of data. The fixed scale of 1.0 makes canvas pixels device pixels.
  platform::PixelBuffer buffer() const {
    return {.width = width,
            .height = height,
            .stride = width * 4,
            .scale = 1.0,
            .data = {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4}};
  }
  int width, height;
  // Rows follow each other without padding, alpha in the top byte and colour channels already
  // multiplied by it.
  std::vector<std::uint32_t> pixels;
};

// Reads properties as another client would.
std::vector<unsigned long> longs(Display* display, Window window, const char* name, Atom type) {
  // With False the atom is created if the server does not know the name, so a name nobody has used
  // ends as a missing property and an empty result, not as an invalid atom.
  Atom property = XInternAtom(display, name, False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> result;
  // The length counts 32-bit units, so at most 4096 bytes are read and a longer value is cut off;
  // the remainder reported in after is ignored. A missing property leaves data null, and one of
  // another type yields no items, so both give an empty vector.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    // Xlib delivers format 32 as an array of C longs, which are 8 bytes wide on 64-bit Linux.
    // Reading the data as 32-bit integers would pick up padding as values.
    if (format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      result.assign(values, values + count);
    }
    XFree(data);
  }
  return result;
}

// The same request as in longs(), but the item count is taken as a byte count, which holds for
// properties of format 8. The type must match exactly unless the caller passes AnyPropertyType.
std::string text(Display* display, Window window, const char* name, Atom type) {
  Atom property = XInternAtom(display, name, False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string result;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    result.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return result;
}

bool contains(const std::vector<unsigned long>& list, unsigned long value) {
  for (unsigned long item : list) {
    if (item == value) return true;
  }
  return false;
}

// Position in root coordinates and size in pixels, without borders. fakeWindowManager() takes its
// work area in the same form.
struct RootGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The x and y of the window attributes are relative to the parent, which need not be the root, so
// the position comes from translating the window's own origin (0,0) into root coordinates. Xlib
// insists on the child output, though nothing here reads it.
RootGeometry geometryOf(Display* display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  RootGeometry geometry{0, 0, attributes.width, attributes.height};
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y,
                        &child);
  return geometry;
}

// IsViewable means that the window and its ancestors are mapped. It says nothing about being
// covered: a window buried under another one still counts, which is why the stacking tests read
// pixels instead.
bool isViewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

Window focusOf(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// Reading from the root window gives what is on top at that point of the screen, whichever window
// drew it, while reading from the panel's window addresses its own coordinates. The mask drops the
// top byte, so compare with plain 0xRRGGBB values.
std::uint32_t pixelAt(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  // A value above 0xffffff cannot equal a masked pixel, so a failed read does not pass for a
  // colour.
  if (image == nullptr) return 0xdeadbeef;
  const std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

// Tests prepare the server first (target client, monitors, window manager properties, compositor
// selection, resources) and call makePanel() afterwards, because that is where the backend
// connects. Then show() maps the window, and waits on session_ let both connections make progress.
class X11Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the session is made, so that no connection is opened and no focus moved on a
    // desktop somebody is working on.
    ASSERT_TRUE(onOwnServer()) << "These tests move the focus and the keymap: run them through "
                                  "tests/desktop/with-xvfb (ctest does).";
    session_ = std::make_unique<Session>();
  }

  // The order matters: the panel closes while its backend is still installed, the loop gets a
  // moment to deal with the closing, and only then do the application state, the backend, the
  // target and the connection go away. Handlers added by a test can still be called during that
  // moment.
  void TearDown() override {
    // A test may have closed the panel already, as the one that sends the delete message does.
    if (panel_ && !panel_->isClosed()) panel_->close();
    panel_.reset();
    content_.reset();
    session_->runFor(20ms);
    platform::NSApp().resetForTesting();
    platform::installBackend(nullptr);
    // The session was given a raw pointer to the target in startTarget(), so the loop must not run
    // between this line and the reset of the session.
    target_.reset();
    session_.reset();
  }

  // The test's own connection, not the backend's. Requests on it wait in a buffer until a flush, a
  // sync or a call that needs a reply, so tests flush before they wait for an effect.
  Display* display() const { return session_->display(); }
  Window root() const { return DefaultRootWindow(display()); }

  void startBackend() {
    auto backend = platform::createX11Backend();
    ASSERT_NE(backend, nullptr);
    platform::installBackend(std::move(backend));
  }

  void startTarget() {
    // Call this before the panel is shown: the focus tests compare against the window that held
    // the focus at the start.
    target_ = std::make_unique<TargetClient>();
    session_->watch(target_.get());
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }))
        << "the target client never got the keyboard focus";
    // Once the target is ready it holds the focus, so the focus window is its window. Later checks
    // compare with this id.
    targetWindow_ = focusOf(display());
  }

  // The panel the keyboard uses: floating, on every desktop, non-activating, own title bar.
  void makePanel(NSRect frame, platform::NSWindowStyleMask style = kPanelStyle) {
    // The backend has to be in place before the panel, which gets its native window from it.
    startBackend();
    panel_ = std::make_shared<NSPanel>();
    panel_->initWithContentRect(frame, style, platform::NSBackingStoreBuffered, false);
    ASSERT_TRUE(panel_->setTitle("Kelvanu"));
    ASSERT_TRUE(panel_->setLevel(platform::kNSFloatingWindowLevel));
    ASSERT_TRUE(
        panel_->setCollectionBehavior(platform::NSWindowCollectionBehaviorCanJoinAllSpaces |
                                      platform::NSWindowCollectionBehaviorFullScreenAuxiliary));
    ASSERT_TRUE(panel_->setFloatingPanel(true));
    ASSERT_TRUE(panel_->setTitlebarAppearsTransparent(true));
    ASSERT_TRUE(panel_->setTitleVisibility(platform::NSWindowTitleHidden));
    content_ = std::make_shared<RecordingContent>();
    panel_->setContentViewController(content_);
    // The backend sends its requests on another connection than the one the tests read with, so
    // give them time to arrive before a test looks at the window's properties.
    session_->runFor(20ms);
  }

  Window xid() const {
    // The cast is valid because startBackend() installs the X11 backend and no other. A test that
    // closes the panel takes the id beforehand and keeps it.
    return static_cast<platform::x11::X11Window*>(panel_->backendWindow())->xid();
  }

  void show() {
    ASSERT_TRUE(panel_->makeKeyAndOrderFront(nullptr));
    // Mapping is asynchronous and may pass through a window manager, so wait for the server to
    // report the window as mapped, then a little longer for the events that follow.
    ASSERT_TRUE(session_->runUntil([this] { return isViewable(display(), xid()); }));
    session_->runFor(50ms);
  }

  // Takes root coordinates in pixels. XTest input goes through the server like that of a real
  // device, so it reaches whichever window is on top at that point. The screen number -1 means the
  // one the pointer is on, and the last argument is a delay in milliseconds, for which CurrentTime
  // is zero. The caller must run the session to see the effect.
  void click(int rootX, int rootY) {
    XTestFakeMotionEvent(display(), -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
  }

  // Pretends that a window manager runs: the EWMH check window, what it supports and
  // the work area. Nothing manages the windows, so map requests still go straight through.
  void fakeWindowManager(const std::vector<const char*>& supported, RootGeometry workArea) {
    // This window is never mapped; it exists to be named by the properties below and lasts until
    // its connection closes.
    Window check = XCreateSimpleWindow(display(), root(), -1, -1, 1, 1, 0, 0, 0);
    Atom checkAtom = XInternAtom(display(), "_NET_SUPPORTING_WM_CHECK", False);
    // Xlib expects format 32 data as C longs, so the window id, the atoms and the work area are
    // all widened to long before they are passed as bytes.
    long value = static_cast<long>(check);
    XChangeProperty(display(), check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    // EWMH wants the property on the root and on the check window itself, both naming the check
    // window. That is how a client tells a running window manager from a property left behind by
    // one that has gone.
    XChangeProperty(display(), root(), checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    std::vector<long> atoms;
    for (const char* name : supported)
      atoms.push_back(static_cast<long>(XInternAtom(display(), name, False)));
    XChangeProperty(display(), root(), XInternAtom(display(), "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    // One group of four numbers, which in _NET_WORKAREA describes one desktop.
    long area[4] = {workArea.x, workArea.y, workArea.width, workArea.height};
    XChangeProperty(display(), root(), XInternAtom(display(), "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    // The backend reads these properties over another connection. Without the round trip it could
    // connect before the server had processed them.
    XSync(display(), False);
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  // Zero until startTarget() has run.
  Window targetWindow_ = 0;
  std::shared_ptr<NSPanel> panel_;
  // Shared with the panel, so a test can still read the recorded events after the panel has
  // closed.
  std::shared_ptr<RecordingContent> content_;
};

TEST_F(X11Panel, IsCreatedHiddenWithItsIdentityAndShownOnRequest) {
  makePanel(NSMakeRect(100, 120, 490, 185));
  Window window = xid();
  EXPECT_FALSE(isViewable(display(), window)) << "a new window starts hidden";

  XClassHint hint{};
  ASSERT_NE(XGetClassHint(display(), window, &hint), 0);
  EXPECT_STREQ(hint.res_name, "kelvanu");
  EXPECT_STREQ(hint.res_class, "Kelvanu");
  // XGetClassHint allocates the two strings separately, and the caller frees both.
  XFree(hint.res_name);
  XFree(hint.res_class);

  // The older WM_NAME may be stored as one of several text types, so any is accepted here, while
  // _NET_WM_NAME must be UTF8_STRING and is asked for as such.
  EXPECT_EQ(text(display(), window, "WM_NAME", AnyPropertyType), "Kelvanu");
  EXPECT_EQ(text(display(), window, "_NET_WM_NAME", XInternAtom(display(), "UTF8_STRING", False)),
            "Kelvanu");

  // At scale 1 and without a window manager to add a frame, the client area sits exactly where the
  // content rectangle asked for it.
  const RootGeometry geometry = geometryOf(display(), window);
  EXPECT_EQ(geometry.x, 100);
  EXPECT_EQ(geometry.y, 120);
  EXPECT_EQ(geometry.width, 490);
  EXPECT_EQ(geometry.height, 185);

  show();
  EXPECT_TRUE(isViewable(display(), window));
}

TEST_F(X11Panel, TellsTheWindowManagerToKeepItOnTopOnEveryDesktopWithoutFocus) {
  makePanel(NSMakeRect(100, 120, 490, 185));
  Window window = xid();

  XWMHints* hints = XGetWMHints(display(), window);
  ASSERT_NE(hints, nullptr);
  // The input field means something only when this flag is set; otherwise a window manager is free
  // to assume a default.
  EXPECT_TRUE(hints->flags & InputHint);
  EXPECT_EQ(hints->input, False) << "a non-activating panel must refuse the input focus";
  XFree(hints);

  Atom* protocols = nullptr;
  int count = 0;
  ASSERT_NE(XGetWMProtocols(display(), window, &protocols, &count), 0);
  // Copied so that Xlib's array can be freed before the checks, where a failing one would leave
  // the test early.
  std::vector<Atom> list(protocols, protocols + count);
  XFree(protocols);
  EXPECT_NE(std::find(list.begin(), list.end(), XInternAtom(display(), "WM_DELETE_WINDOW", False)),
            list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), XInternAtom(display(), "WM_TAKE_FOCUS", False)),
            list.end())
      << "WM_TAKE_FOCUS makes some window managers focus the panel anyway";

  const auto state = longs(display(), window, "_NET_WM_STATE", XA_ATOM);
  EXPECT_TRUE(contains(state, XInternAtom(display(), "_NET_WM_STATE_ABOVE", False)));
  EXPECT_TRUE(contains(state, XInternAtom(display(), "_NET_WM_STATE_STICKY", False)));
  const auto desktop = longs(display(), window, "_NET_WM_DESKTOP", XA_CARDINAL);
  ASSERT_EQ(desktop.size(), 1u);
  // Xlib hands 32-bit data back sign-extended into a long.
  EXPECT_EQ(desktop[0] & 0xFFFFFFFFUL, 0xFFFFFFFFUL) << "every desktop";
  EXPECT_EQ(
      longs(display(), window, "_NET_WM_WINDOW_TYPE", XA_ATOM),
      std::vector<unsigned long>{XInternAtom(display(), "_NET_WM_WINDOW_TYPE_UTILITY", False)});
  const auto motif =
      longs(display(), window, "_MOTIF_WM_HINTS", XInternAtom(display(), "_MOTIF_WM_HINTS", False));
  ASSERT_EQ(motif.size(), 5u);
  // The property holds five numbers: flags, functions, decorations, input mode and status. Bit 2
  // of the flags marks the decorations as valid, and the third number then says which ones to
  // draw, zero meaning none.
  EXPECT_TRUE(motif[0] & 2) << "the decorations field is set";
  EXPECT_EQ(motif[2], 0u) << "the panel draws its own title bar";

  // Back to an ordinary window: the flags go away again.
  ASSERT_TRUE(panel_->setLevel(platform::kNSNormalWindowLevel));
  ASSERT_TRUE(panel_->setCollectionBehavior(platform::NSWindowCollectionBehaviorDefault));
  ASSERT_TRUE(panel_->setTitleVisibility(platform::NSWindowTitleVisible));
  ASSERT_TRUE(panel_->setTitlebarAppearsTransparent(false));
  // Clearing the two bits leaves a titled, closable window, which takes the focus and gets its
  // decorations from the window manager.
  ASSERT_TRUE(panel_->setStyleMask(kPanelStyle & ~platform::NSWindowStyleMaskNonactivatingPanel &
                                   ~platform::NSWindowStyleMaskFullSizeContentView));
  session_->runFor(20ms);
  const auto plain = longs(display(), window, "_NET_WM_STATE", XA_ATOM);
  EXPECT_FALSE(contains(plain, XInternAtom(display(), "_NET_WM_STATE_ABOVE", False)));
  EXPECT_FALSE(contains(plain, XInternAtom(display(), "_NET_WM_STATE_STICKY", False)));
  EXPECT_EQ(longs(display(), window, "_NET_WM_DESKTOP", XA_CARDINAL), std::vector<unsigned long>{0})
      << "back on the current desktop";
  EXPECT_EQ(longs(display(), window, "_MOTIF_WM_HINTS",
                  XInternAtom(display(), "_MOTIF_WM_HINTS", False))[2],
            1u);
  hints = XGetWMHints(display(), window);
  ASSERT_NE(hints, nullptr);
  EXPECT_EQ(hints->input, True);
  XFree(hints);
}

TEST_F(X11Panel, SizeLimitsGoToTheWindowManagerAndHoldWithoutOne) {
  // The resizable bit is added because the limits describe a range of sizes; kPanelStyle does not
  // have it.
  makePanel(NSMakeRect(100, 120, 490, 185), kPanelStyle | platform::NSWindowStyleMaskResizable);
  ASSERT_TRUE(panel_->setMinSize({300, 150}));
  ASSERT_TRUE(panel_->setMaxSize({600, 400}));
  session_->runFor(20ms);
  Window window = xid();

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(display(), window, &hints, &supplied), 0);
  // The sizes count only if their flags are set, so the flags are checked before the numbers.
  ASSERT_TRUE(hints.flags & PMinSize);
  ASSERT_TRUE(hints.flags & PMaxSize);
  EXPECT_EQ(hints.min_width, 300);
  EXPECT_EQ(hints.min_height, 150);
  EXPECT_EQ(hints.max_width, 600);
  EXPECT_EQ(hints.max_height, 400);

  show();
  // Width and height are limited separately: 1000x700 becomes 600x400 and 50x40 becomes 300x150.
  // The last case, 500x200, lies within the limits and must be left as it is.
  struct Case {
    int width, height, expectedWidth, expectedHeight;
  };
  // Another client resizes the window; with no window manager the panel puts itself back
  // inside its limits.
  for (const Case& c :
       {Case{1000, 700, 600, 400}, Case{50, 40, 300, 150}, Case{500, 200, 500, 200}}) {
    XResizeWindow(display(), window, static_cast<unsigned>(c.width),
                  static_cast<unsigned>(c.height));
    XFlush(display());
    EXPECT_TRUE(session_->runUntil([&] {
      const RootGeometry g = geometryOf(display(), window);
      return g.width == c.expectedWidth && g.height == c.expectedHeight;
    })) << "resized to "
        << c.width << "x" << c.height;
    // Reaching the expected size once is not enough. The pause lets a further correction show up,
    // so a panel that keeps resizing itself fails the checks after it.
    session_->runFor(30ms);
    const RootGeometry g = geometryOf(display(), window);
    EXPECT_EQ(g.width, c.expectedWidth);
    EXPECT_EQ(g.height, c.expectedHeight);
    // The server's geometry, the panel's own frame and the size last given to the content must
    // agree.
    EXPECT_EQ(panel_->frame().size.width, c.expectedWidth);
    EXPECT_EQ(panel_->frame().size.height, c.expectedHeight);
    EXPECT_EQ(content_->size.width, c.expectedWidth);
  }
}

TEST_F(X11Panel, CentresOnTheWorkAreaOfTheMonitorThatHoldsIt) {
  // Two monitors side by side on the one Xvfb screen instead of the one it starts with,
  // and a work area that leaves a bar of 40 pixels at the top.
  // A monitor made of the screen's one output takes the place of the server's own.
  XRRScreenResources* resources = XRRGetScreenResources(display(), root());
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  XRRMonitorInfo* left = XRRAllocateMonitor(display(), 1);
  left->outputs[0] = resources->outputs[0];
  XRRFreeScreenResources(resources);
  left->name = XInternAtom(display(), "LEFT", False);
  left->x = 0;
  left->y = 0;
  left->width = 640;
  left->height = 800;
  // The primary monitor is expected first in the list of screens, ahead of RIGHT.
  left->primary = True;
  XRRMonitorInfo* right = XRRAllocateMonitor(display(), 0);
  right->name = XInternAtom(display(), "RIGHT", False);
  right->x = 640;
  right->y = 0;
  right->width = 640;
  right->height = 800;
  XRRSetMonitor(display(), root(), left);
  XRRSetMonitor(display(), root(), right);
  XFree(left);
  XFree(right);
  fakeWindowManager({"_NET_WORKAREA"}, {0, 40, 1280, 760});

  // The panel spans x 700 to 1190 and so lies wholly on RIGHT, which spans 640 to 1280. Centring
  // must therefore use that monitor and not the primary one.
  makePanel(NSMakeRect(700, 100, 490, 185));
  const auto screens = platform::NSScreen::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].frame(), NSMakeRect(0, 0, 640, 800));
  // The visible frame is the part of the monitor inside the work area: the bar takes the upper 40
  // of its 800 rows and leaves 760.
  EXPECT_EQ(screens[1].visibleFrame(), NSMakeRect(640, 40, 640, 760));

  ASSERT_TRUE(panel_->center());
  session_->runFor(30ms);
  const RootGeometry g = geometryOf(display(), xid());
  // Half of the 150 free columns gives x 640 + 75 = 715. Down the screen, half of the 575 free
  // rows is 287.5, which rounds up to 288 and gives y 328.
  EXPECT_EQ(g.x, 640 + (640 - 490) / 2);
  EXPECT_EQ(g.y, 40 + static_cast<int>(std::round((760 - 185) / 2.0)));
}

TEST_F(X11Panel, WithoutAWindowManagerAFloatingPanelRaisesItselfOverAWindowThatCoversIt) {
  makePanel(NSMakeRect(200, 200, 200, 100));
  ASSERT_TRUE(panel_->setLevel(platform::kNSFloatingWindowLevel));
  show();
  Canvas canvas(200, 100, 0xffff0000);
  const platform::PixelRect all{0, 0, 200, 100};
  panel_->present(canvas.buffer(), std::span(&all, 1));
  session_->runFor(30ms);

  // The cover spans 150 to 550 across and 150 to 450 down, so it hides the whole panel. It is
  // white and the panel red, and one pixel of the root tells which is on top.
  Window cover = XCreateSimpleWindow(display(), root(), 150, 150, 400, 300, 0, 0,
                                     WhitePixel(display(), DefaultScreen(display())));
  XMapRaised(display(), cover);
  XSync(display(), False);
  session_->runFor(50ms);
  EXPECT_EQ(pixelAt(display(), root(), 215, 215), 0xff0000u) << "the panel is on top again";
  XDestroyWindow(display(), cover);
}

TEST_F(X11Panel, WithoutAWindowManagerAFloatingPanelEndsOnTopAfterRaisesInQuickSuccession) {
  makePanel(NSMakeRect(200, 200, 200, 100));
  ASSERT_TRUE(panel_->setLevel(platform::kNSFloatingWindowLevel));
  show();
  Canvas canvas(200, 100, 0xffff0000);
  const platform::PixelRect all{0, 0, 200, 100};
  panel_->present(canvas.buffer(), std::span(&all, 1));
  session_->runFor(30ms);

  // An application that raises its window twice within the panel's rate limit (as
  // LibreOffice does at start): the second cover must not leave the panel buried.
  Window cover = XCreateSimpleWindow(display(), root(), 150, 150, 400, 300, 0, 0,
                                     WhitePixel(display(), DefaultScreen(display())));
  XMapRaised(display(), cover);
  XSync(display(), False);
  // Long enough for the panel to answer the first cover, short enough for the second raise to fall
  // into the time in which it holds back.
  session_->runFor(30ms);
  XRaiseWindow(display(), cover);
  XSync(display(), False);
  // The answer to the second raise may come late, so this waits for the colour instead of reading
  // it after a fixed pause.
  EXPECT_TRUE(
      session_->runUntil([&] { return pixelAt(display(), root(), 215, 215) == 0xff0000u; }, 2000ms))
      << "the panel stayed under the window raised a second time";
  XDestroyWindow(display(), cover);
}

TEST_F(X11Panel, WithoutAWindowManagerAFloatingPanelEndsOverOtherWindowsButUnderTheirMenus) {
  // What an office suite does around the panel: a document window that comes over it
  // and is raised again and again, menus and tooltips (override-redirect) over parts of
  // it, and windows restacked relative to a sibling. The panel (200,200 200x100, red)
  // must end over every ordinary window and leave the menus over it while they are up.
  makePanel(NSMakeRect(200, 200, 200, 100));
  ASSERT_TRUE(panel_->setLevel(platform::kNSFloatingWindowLevel));
  show();
  Canvas canvas(200, 100, 0xffff0000);
  const platform::PixelRect all{0, 0, 200, 100};
  panel_->present(canvas.buffer(), std::span(&all, 1));
  session_->runFor(30ms);

  // Keeps the windows a case has made so the loop below can destroy them whatever the case did.
  // Menus are green, ordinary windows white and the panel red, so a pixel's colour names the
  // window on top.
  struct Scene {
    Display* display;
    Window root;
    std::vector<Window> windows;
    Window map(int x, int y, int width, int height, bool menu) {
      const unsigned long white = WhitePixel(display, DefaultScreen(display));
      const unsigned long green = 0x00ff00;
      Window window =
          XCreateSimpleWindow(display, root, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 0, 0, menu ? green : white);
      if (menu) {
        // Set before the window is mapped, because the map event reports the flag and the panel
        // has to tell a menu from an ordinary window.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
      }
      XMapRaised(display, window);
      XSync(display, False);
      windows.push_back(window);
      return window;
    }
  };
  // Points of the panel: one a menu may cover (upper left), one only ordinary windows do.
  constexpr int kMenuX = 215, kMenuY = 215, kPanelX = 350, kPanelY = 280;
  struct Case {
    const char* name;
    std::function<void(Scene&, Session&, Window panel)> steps;
    bool menuStaysUp;
  };
  const std::vector<Case> cases = {
      {"a document window raised again and again in quick succession",
       [](Scene& scene, Session& session, Window) {
         // Eight raises 15 ms apart keep the document coming back faster than the panel may
         // answer, so what counts is where the panel ends once the raises stop.
         Window document = scene.map(150, 150, 400, 300, false);
         for (int i = 0; i < 8; ++i) {
           session.runFor(15ms);
           XRaiseWindow(scene.display, document);
           XSync(scene.display, False);
         }
       },
       false},
      {"a menu opened over the panel from a document window that covers it",
       [](Scene& scene, Session& session, Window) {
         scene.map(150, 150, 400, 300, false);
         // Lets the panel come back over the document first. The menu then spans 205 to 265 by 205
         // to 245, over the menu point (215,215) but clear of the panel point (350,280).
         session.runFor(50ms);
         scene.map(205, 205, 60, 40, true);
       },
       true},
      {"a window mapped over part of the panel while a menu covers another part",
       [](Scene& scene, Session& session, Window) {
         scene.map(205, 205, 60, 40, true);
         session.runFor(100ms);
         // The panel stays partly covered throughout, so it hears of no change of its own.
         scene.map(300, 250, 300, 200, false);
       },
       false},
      {"a window restacked just above the panel",
       [](Scene& scene, Session& session, Window panel) {
         Window document = scene.map(150, 150, 400, 300, false);
         // Starts with the document at the bottom and the panel settled above it. The restack
         // below then puts it directly over the panel without mapping it anew or raising it to the
         // top of the stack.
         XLowerWindow(scene.display, document);
         XSync(scene.display, False);
         session.runFor(300ms);
         XWindowChanges changes{};
         changes.sibling = panel;
         changes.stack_mode = Above;
         XConfigureWindow(scene.display, document, CWSibling | CWStackMode, &changes);
         XSync(scene.display, False);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one panel but get a fresh scene, so windows left over from one case would
    // spoil the next. The end of the loop destroys them and gives the panel time to settle.
    Scene scene{display(), root(), {}};
    c.steps(scene, *session_, xid());
    EXPECT_TRUE(session_->runUntil(
        [&] { return pixelAt(display(), root(), kPanelX, kPanelY) == 0xff0000u; }, 3000ms))
        << "the panel stayed under an ordinary window";
    if (c.menuStaysUp) {
      // A panel that goes over the menu may do so with a delay. Waiting well past the first
      // success lets such a late raise show before the menu point is read.
      session_->runFor(400ms);
      EXPECT_EQ(pixelAt(display(), root(), kMenuX, kMenuY), 0x00ff00u)
          << "the panel went over a menu that is still up";
      EXPECT_EQ(pixelAt(display(), root(), kPanelX, kPanelY), 0xff0000u);
    }
    for (Window window : scene.windows) XDestroyWindow(display(), window);
    XSync(display(), False);
    session_->runFor(50ms);
  }
}

TEST_F(X11Panel, PresentShowsTheDamagedPixelsAndExposeRepaintsThem) {
  makePanel(NSMakeRect(200, 200, 200, 100));
  show();
  Window window = xid();

  Canvas canvas(200, 100, 0xff204080);
  canvas.fill(10, 10, 20, 20, 0xffff0000);
  // Premultiplied half-transparent white: with no compositor it lands on the window's
  // background colour.
  canvas.fill(100, 50, 10, 10, 0x80808080);
  ASSERT_TRUE(panel_->setBackgroundColor(0xff000000));
  const platform::PixelRect all{0, 0, 200, 100};
  panel_->present(canvas.buffer(), std::span(&all, 1));
  session_->runFor(30ms);
  EXPECT_EQ(pixelAt(display(), window, 0, 0), 0x204080u);
  EXPECT_EQ(pixelAt(display(), window, 15, 15), 0xff0000u);
  // Over the black background nothing is added to the premultiplied channels, so 0x80808080 comes
  // out as 0x808080.
  EXPECT_EQ(pixelAt(display(), window, 105, 55), 0x808080u);

  // Only the damaged rectangle is copied: the other change stays unseen.
  canvas.fill(150, 10, 10, 10, 0xff00ff00);
  canvas.fill(10, 60, 10, 10, 0xff0000ff);
  const platform::PixelRect damaged{150, 10, 10, 10};
  panel_->present(canvas.buffer(), std::span(&damaged, 1));
  session_->runFor(30ms);
  EXPECT_EQ(pixelAt(display(), window, 155, 15), 0x00ff00u);
  // This block was filled with blue as well but not listed as damage, so the window still shows
  // the colour of the first present().
  EXPECT_EQ(pixelAt(display(), window, 15, 65), 0x204080u);

  // No damage listed: all of it changed.
  canvas.fill(0, 0, 5, 5, 0xff112233);
  panel_->present(canvas.buffer(), {});
  session_->runFor(30ms);
  EXPECT_EQ(pixelAt(display(), window, 2, 2), 0x112233u);
  // The blue block that was held back earlier appears now, which shows that an empty list stands
  // for the whole buffer.
  EXPECT_EQ(pixelAt(display(), window, 15, 65), 0x0000ffu);

  // Cover the panel with another window and take it away: the panel repaints itself. (An
  // ordinary window lets itself be covered; a floating one would raise itself again.)
  ASSERT_TRUE(panel_->setLevel(platform::kNSNormalWindowLevel));
  Window cover = XCreateSimpleWindow(display(), root(), 150, 150, 400, 300, 0, 0,
                                     WhitePixel(display(), DefaultScreen(display())));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display(), cover, CWOverrideRedirect, &attributes);
  XMapRaised(display(), cover);
  XSync(display(), False);
  session_->runFor(30ms);
  EXPECT_EQ(pixelAt(display(), root(), 215, 215), 0xffffffu) << "the cover is on top";
  XDestroyWindow(display(), cover);
  XSync(display(), False);
  session_->runFor(50ms);
  // No present() follows the cover, so the window has to bring these colours back by itself. They
  // come from three different calls, so restoring only the last damaged part would not do.
  EXPECT_EQ(pixelAt(display(), window, 15, 15), 0xff0000u);
  EXPECT_EQ(pixelAt(display(), window, 155, 15), 0x00ff00u);
  EXPECT_EQ(pixelAt(display(), window, 2, 2), 0x112233u);
}

TEST_F(X11Panel, ClickReachesTheContentAndLeavesTheFocusWithTheTarget) {
  startTarget();
  makePanel(NSMakeRect(400, 300, 490, 185));
  // NSPanel may become key, but the non-activating bit keeps the focus away all the same.
  show();
  EXPECT_EQ(focusOf(display()), targetWindow_);

  click(400 + 30, 300 + 40);
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Up); }));
  // The pointer stays valid because the session does not run again until the checks on it are
  // done.
  const PointerEvent* down = content_->last(PointerEvent::Phase::Down);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->button, 1);
  EXPECT_EQ(down->position.x, 30);
  EXPECT_EQ(down->position.y, 40);
  EXPECT_TRUE(content_->saw(PointerEvent::Phase::Enter));

  // The wheel scrolls.
  XTestFakeButtonEvent(display(), 5, True, CurrentTime);
  XTestFakeButtonEvent(display(), 5, False, CurrentTime);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Scroll); }));
  // Button 5 is a wheel step down in X, and the content gets it as a positive delta.
  EXPECT_GT(content_->last(PointerEvent::Phase::Scroll)->scrollDeltaY, 0);

  // And leaving is reported.
  XTestFakeMotionEvent(display(), -1, 5, 700, CurrentTime);
  XFlush(display());
  // The pointer went to (5,700), outside the panel, which spans 400 to 890 by 300 to 485.
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Leave); }));

  // Activation with the bit set does not take the focus either.
  ASSERT_TRUE(platform::NSApp().activateIgnoringOtherApps(true));
  // Nothing is expected to happen, so there is no condition to wait for. The pause gives a wrong
  // focus change time to reach the server.
  session_->runFor(50ms);
  EXPECT_EQ(focusOf(display()), targetWindow_);
  // Takes in the focus events still waiting on the target's connection. Without it a brief loss of
  // focus could go uncounted.
  target_->readAvailable();
  EXPECT_EQ(target_->focusLosses(), 0);
}

// With pointer regions the window hears of the pointer where it crosses their edges, and
// of every move while a button is held, but not of moves that cross nothing.
TEST_F(X11Panel, WithPointerRegionsOnlyCrossingsAndMovesWithAButtonHeldAreReported) {
  makePanel(NSMakeRect(400, 300, 490, 185));
  show();
  // The first region covers x 10 to 59 and y 40 to 69, the second x 100 to 149 and the same rows,
  // in the panel's coordinates.
  const platform::PixelRect regions[] = {{10, 40, 50, 30}, {100, 40, 50, 30}};
  panel_->setPointerRegions(regions);
  session_->runFor(20ms);
  // Takes panel coordinates. The session runs after each motion so that the moves are handled one
  // by one and not as a single jump.
  auto moveTo = [&](int x, int y) {
    XTestFakeMotionEvent(display(), -1, 400 + x, 300 + y, CurrentTime);
    XSync(display(), False);
    session_->runFor(20ms);
  };
  // Returns the moves since the previous call and empties the whole record, Enter and button
  // events included. A bare call just throws away what came before.
  auto moves = [&] {
    std::vector<platform::NSPoint> positions;
    for (const PointerEvent& event : content_->events) {
      if (event.phase == PointerEvent::Phase::Move) positions.push_back(event.position);
    }
    content_->events.clear();
    return positions;
  };
  using Points = std::vector<platform::NSPoint>;

  moveTo(5, 5);
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Enter); }));
  moves();
  moveTo(6, 8);
  moveTo(70, 20);
  EXPECT_EQ(moves(), Points{}) << "moves outside every region";

  moveTo(20, 50);
  EXPECT_EQ(moves(), (Points{{20, 50}})) << "into the first region";
  moveTo(25, 55);
  // The point (59,69) is the last pixel inside the first region, so a region whose edge was off by
  // one would report a crossing here.
  moveTo(59, 69);
  EXPECT_EQ(moves(), Points{}) << "moves within it";
  moveTo(120, 60);
  // One motion leaves the first region and enters the second, and must give one event, not two.
  EXPECT_EQ(moves(), (Points{{120, 60}})) << "out of the first into the second";
  moveTo(200, 60);
  EXPECT_EQ(moves(), (Points{{200, 60}})) << "out of the second";

  // A held button reports every move, for drags and presses that stray.
  XTestFakeButtonEvent(display(), 1, True, CurrentTime);
  moveTo(205, 62);
  moveTo(210, 64);
  XTestFakeButtonEvent(display(), 1, False, CurrentTime);
  XSync(display(), False);
  session_->runFor(20ms);
  // Both points lie outside the regions, so it is the held button alone that makes them count.
  EXPECT_EQ(moves(), (Points{{205, 62}, {210, 64}}));

  // Without regions, every move again.
  panel_->setPointerRegions({});
  session_->runFor(20ms);
  moveTo(220, 70);
  moveTo(230, 75);
  EXPECT_EQ(moves(), (Points{{220, 70}, {230, 75}}));
}

TEST_F(X11Panel, ActivationTakesTheFocusAndDeactivationGivesItBack) {
  startTarget();
  makePanel(NSMakeRect(400, 300, 490, 185),
            kPanelStyle & ~platform::NSWindowStyleMaskNonactivatingPanel);
  show();
  EXPECT_TRUE(session_->runUntil([this] { return focusOf(display()) == xid(); }))
      << "a focusable panel shown as key takes the focus";
  // The server's focus and the panel's own idea of being key are updated at different moments, so
  // both are awaited.
  EXPECT_TRUE(session_->runUntil([this] { return panel_->isKeyWindow(); }));

  // The target had the focus before the panel took it, so there is a window to hand it back to.
  ASSERT_TRUE(platform::NSApp().deactivate());
  EXPECT_TRUE(session_->runUntil([this] { return focusOf(display()) == targetWindow_; }))
      << "the focus goes back to the window that had it";

  ASSERT_TRUE(platform::NSApp().activateIgnoringOtherApps(true));
  EXPECT_TRUE(session_->runUntil([this] { return focusOf(display()) == xid(); }));
  // Turning non-activating while holding the focus gives it back at once.
  ASSERT_TRUE(
      panel_->setStyleMask(panel_->styleMask() | platform::NSWindowStyleMaskNonactivatingPanel));
  EXPECT_TRUE(session_->runUntil([this] { return focusOf(display()) == targetWindow_; }));
}

TEST_F(X11Panel, DragsWithThePointerWhenNoWindowManagerCan) {
  makePanel(NSMakeRect(300, 300, 490, 185));
  show();
  XTestFakeMotionEvent(display(), -1, 320, 310, CurrentTime);
  XTestFakeButtonEvent(display(), 1, True, CurrentTime);
  XFlush(display());
  // The drag starts from a press the panel has already handled, so wait for it before going on.
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Down); }));
  // The content takes the press for a drag only once the pointer has moved a little.
  XTestFakeMotionEvent(display(), -1, 330, 315, CurrentTime);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Move); }));
  ASSERT_TRUE(panel_->performWindowDrag());
  for (int step = 1; step <= 5; ++step) {
    XTestFakeMotionEvent(display(), -1, 320 + step * 20, 310 + step * 10, CurrentTime);
    XFlush(display());
    // Lets the panel follow step by step instead of seeing just the last position.
    session_->runFor(10ms);
  }
  XTestFakeButtonEvent(display(), 1, False, CurrentTime);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Up); }))
      << "the content hears the release that ends the drag";
  session_->runFor(30ms);
  const RootGeometry g = geometryOf(display(), xid());
  // The last step is at (420,360), which is (100,50) from the press at (320,310), so the window
  // goes from (300,300) to (400,350). Measuring from (330,315), where the drag was requested,
  // would give (390,345).
  EXPECT_EQ(g.x, 400);
  EXPECT_EQ(g.y, 350);
  EXPECT_EQ(panel_->frame().origin.x, 400);
  EXPECT_EQ(panel_->frame().origin.y, 350);

  // Motion after the drag is the content's again, and moves nothing.
  XTestFakeMotionEvent(display(), -1, 450, 400, CurrentTime);
  XFlush(display());
  session_->runFor(30ms);
  EXPECT_EQ(geometryOf(display(), xid()).x, 400);
}

TEST_F(X11Panel, AsksTheWindowManagerToMoveItWhenItCan) {
  // Listing _NET_WM_MOVERESIZE as supported is what makes the panel hand the move over instead of
  // following the pointer itself.
  fakeWindowManager({"_NET_WM_MOVERESIZE", "_NET_WORKAREA"}, {0, 0, 1280, 800});
  makePanel(NSMakeRect(300, 300, 490, 185));
  show();
  // Listen as the window manager would.
  XSelectInput(display(), root(), SubstructureRedirectMask);
  // Handlers outlive the test body (the fixture runs the loop once more): state they
  // write is shared, not a local of the body.
  auto request = std::make_shared<std::optional<XClientMessageEvent>>();
  // The redirect was selected after show() on purpose: from then on map requests come to this
  // connection, and this handler does not grant them.
  session_->addHandler([this, request](const XEvent& event) {
    if (event.type == ClientMessage &&
        event.xclient.message_type == XInternAtom(display(), "_NET_WM_MOVERESIZE", False)) {
      *request = event.xclient;
      return true;
    }
    return false;
  });
  XTestFakeMotionEvent(display(), -1, 320, 310, CurrentTime);
  XTestFakeButtonEvent(display(), 1, True, CurrentTime);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Down); }));
  // The content takes the press for a drag only once the pointer has moved a little.
  XTestFakeMotionEvent(display(), -1, 330, 315, CurrentTime);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Move); }));
  ASSERT_TRUE(panel_->performWindowDrag());
  ASSERT_TRUE(session_->runUntil([&] { return request->has_value(); }));
  EXPECT_EQ((*request)->window, xid());
  // The request carries the point of the press, not (330,315), where the pointer was when the drag
  // was asked for.
  EXPECT_EQ((*request)->data.l[0], 320);
  EXPECT_EQ((*request)->data.l[1], 310);
  EXPECT_EQ((*request)->data.l[2], 8) << "move";
  EXPECT_EQ((*request)->data.l[3], 1) << "primary button";
  // The real button is still down at this point. The window manager takes over the pointer, so the
  // content is told of a release at once to end its press. The real release follows below and
  // keeps the button from staying held on the server.
  EXPECT_TRUE(content_->saw(PointerEvent::Phase::Up));
  XTestFakeButtonEvent(display(), 1, False, CurrentTime);
  XFlush(display());
}

TEST_F(X11Panel, RepeatsItsStatesToAWindowManagerAndAsksItForTheFocus) {
  startTarget();
  fakeWindowManager({"_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_ACTIVE_WINDOW"}, {0, 0, 1280, 800});
  // Manage windows the simplest way: grant every request, and record the messages.
  XSelectInput(display(), root(), SubstructureRedirectMask | SubstructureNotifyMask);
  auto messages = std::make_shared<std::vector<XClientMessageEvent>>();
  // Must be in place before the panel is shown. With the redirect selected the server passes map
  // requests on instead of carrying them out, so without this handler show() would wait in vain.
  session_->addHandler([this, messages](const XEvent& event) {
    switch (event.type) {
      case MapRequest:
        XMapWindow(display(), event.xmaprequest.window);
        return true;
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        // The mask is cut down to position and size because those are the fields filled in above.
        // Passing on a stacking bit would apply an empty value.
        XConfigureWindow(
            display(), request.window,
            static_cast<unsigned>(request.value_mask) & (CWX | CWY | CWWidth | CWHeight), &changes);
        return true;
      }
      case ClientMessage:
        messages->push_back(event.xclient);
        return true;
      default:
        return false;
    }
  });
  // Xlib hands 32-bit data back sign-extended into a long.
  auto low32 = [](long value) { return static_cast<unsigned long>(value) & 0xFFFFFFFFUL; };
  // Searches the messages recorded so far for one about the panel. The first number is compared by
  // its low 32 bits, since 0xFFFFFFFF can arrive as -1; a second number of zero means that it is
  // not compared.
  auto sent = [&](const char* type, long first, long second = 0) {
    const Atom atom = XInternAtom(display(), type, False);
    for (const auto& message : *messages) {
      if (message.message_type == atom && message.window == xid() &&
          low32(message.data.l[0]) == low32(first) &&
          (second == 0 || message.data.l[1] == second)) {
        return true;
      }
    }
    return false;
  };
  makePanel(NSMakeRect(400, 300, 490, 185));
  show();
  EXPECT_TRUE(session_->runUntil([&] {
    return sent("_NET_WM_STATE", 1,
                static_cast<long>(XInternAtom(display(), "_NET_WM_STATE_ABOVE", False))) &&
           sent("_NET_WM_STATE", 1,
                static_cast<long>(XInternAtom(display(), "_NET_WM_STATE_STICKY", False))) &&
           sent("_NET_WM_DESKTOP", static_cast<long>(0xFFFFFFFFUL));
  })) << "ABOVE, STICKY and every desktop are asked for again once the window is mapped";
  // Checked after the state messages have arrived, so a request made while the window was being
  // shown would be in the list by now. The 1 marks a request that comes from an ordinary
  // application.
  EXPECT_FALSE(sent("_NET_ACTIVE_WINDOW", 1)) << "a non-activating panel never asks for the focus";
  EXPECT_EQ(focusOf(display()), targetWindow_);

  ASSERT_TRUE(panel_->setStyleMask(kPanelStyle & ~platform::NSWindowStyleMaskNonactivatingPanel));
  ASSERT_TRUE(platform::NSApp().activateIgnoringOtherApps(true));
  ASSERT_TRUE(session_->runUntil([&] { return sent("_NET_ACTIVE_WINDOW", 1); }));
  // The handler records the request for the focus without acting on it, so the test grants it here
  // as a window manager would. Until then the panel has no focus to give back.
  XSetInputFocus(display(), xid(), RevertToParent, CurrentTime);
  XSync(display(), False);
  session_->runFor(30ms);

  // Drops the request that named the panel, so that what is found below was sent by the
  // deactivation.
  messages->clear();
  ASSERT_TRUE(platform::NSApp().deactivate());
  const Atom active = XInternAtom(display(), "_NET_ACTIVE_WINDOW", False);
  EXPECT_TRUE(session_->runUntil([&] {
    for (const auto& message : *messages) {
      // The message must name the target's window: the panel asks on behalf of another window, not
      // for itself.
      if (message.message_type == active && message.window == targetWindow_) return true;
    }
    return false;
  })) << "the focus is handed back to the window that had it";
}

TEST_F(X11Panel, IsTransparentWhereItDrawsNothingWhenACompositorRuns) {
  Window compositor = XCreateSimpleWindow(display(), root(), -1, -1, 1, 1, 0, 0, 0);
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display()));
  // Owning this selection is how a compositor announces itself, one selection per screen. It must
  // happen before the panel is made, because the depth of an X window is fixed at creation.
  XSetSelectionOwner(display(), XInternAtom(display(), selection.c_str(), False), compositor,
                     CurrentTime);
  XSync(display(), False);
  makePanel(NSMakeRect(200, 200, 200, 100));
  ASSERT_TRUE(panel_->setOpaque(false));
  ASSERT_TRUE(panel_->setBackgroundColor(0x00000000));
  show();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display(), xid(), &attributes);
  // Without an alpha channel in the window the pixel checks below would mean nothing, so the test
  // stops here.
  ASSERT_EQ(attributes.depth, 32);

  Canvas canvas(200, 100, 0x00000000);
  // Half-transparent red in premultiplied form: alpha 0x80, and red scaled down to 0x80 as well.
  canvas.fill(10, 10, 20, 20, 0x80800000);
  canvas.fill(50, 10, 20, 20, 0xff00ff00);
  const platform::PixelRect all{0, 0, 200, 100};
  panel_->present(canvas.buffer(), std::span(&all, 1));
  session_->runFor(30ms);
  // Unlike pixelAt() this keeps the top byte, as the alpha is the point here. Nothing really
  // composites, so the window holds the values just as they were drawn.
  auto argb = [&](int x, int y) {
    XImage* image = XGetImage(display(), xid(), x, y, 1, 1, AllPlanes, ZPixmap);
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return pixel;
  };
  EXPECT_EQ(argb(0, 0), 0x00000000u);
  EXPECT_EQ(argb(15, 15), 0x80800000u);
  EXPECT_EQ(argb(55, 15), 0xff00ff00u);
}

TEST_F(X11Panel, TypesAndCopiesIntoTheFocusedClient) {
  startTarget();
  makePanel(NSMakeRect(400, 300, 490, 185));
  show();
  EXPECT_TRUE(platform::AXIsProcessTrusted()) << "Xvfb has XTest";

  // The outer optional tells whether the callback has run, the inner one carries the failure text.
  // A written value that is itself empty therefore means success.
  std::optional<std::optional<std::string>> written;
  platform::NSPasteboard::generalPasteboard().writeString(
      "Ŋ", [&](std::optional<std::string> failure) { written = failure; });
  ASSERT_TRUE(session_->runUntil([&] { return written.has_value(); }));
  EXPECT_EQ(*written, std::nullopt);

  // Read it back as a pasting client does.
  Window requestor = XCreateSimpleWindow(display(), root(), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display(), "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display(), "UTF8_STRING", False);
  Atom property = XInternAtom(display(), "KELVANU_TEST_PASTE", False);
  // Shared because the handler can still be called during TearDown(), when the locals of this test
  // are gone.
  auto answered = std::make_shared<bool>(false);
  session_->addHandler([requestor, answered](const XEvent& event) {
    if (event.type == SelectionNotify && event.xselection.requestor == requestor) {
      *answered = true;
      return true;
    }
    return false;
  });
  // The clipboard's owner stores the text in the given property of the requestor and then sends
  // SelectionNotify. The owner here is the backend in this same process, so the answer depends on
  // the session being run.
  XConvertSelection(display(), clipboard, utf8, property, requestor, CurrentTime);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([&] { return *answered; }));
  EXPECT_EQ(text(display(), requestor, "KELVANU_TEST_PASTE", utf8), "Ŋ");

  // A key-down carrying the text types it; the key-up types nothing more.
  const std::u16string units = utf16("ŋÀ");
  platform::CGEventSourceRef source =
      platform::CGEventSourceCreate(platform::kCGEventSourceStateCombinedSessionState);
  platform::CGEventRef down = platform::CGEventCreateKeyboardEvent(source, 0, true);
  platform::CGEventRef up = platform::CGEventCreateKeyboardEvent(source, 0, false);
  ASSERT_NE(down, nullptr);
  ASSERT_NE(up, nullptr);
  // Both events carry the same text and key code 0, so a backend that typed on the key-up too
  // would deliver the characters twice.
  platform::CGEventKeyboardSetUnicodeString(down, units.size(), units.data());
  platform::CGEventKeyboardSetUnicodeString(up, units.size(), units.data());
  platform::CGEventPost(platform::kCGSessionEventTap, down);
  platform::CGEventPost(platform::kCGSessionEventTap, up);
  platform::CFRelease(down);
  platform::CFRelease(up);
  if (source != nullptr) platform::CFRelease(source);
  ASSERT_TRUE(session_->runUntil([this] { return target_->keys().size() >= 2; }));
  // Two keys are enough to end the wait. The extra time lets surplus ones from the key-up arrive,
  // so that the comparison would catch them.
  session_->runFor(100ms);
  EXPECT_EQ(target_->keys(), (std::vector<std::string>{"ŋ", "À"}));
  EXPECT_EQ(target_->focusLosses(), 0);
}

TEST_F(X11Panel, ClosingFromTheWindowManagerDestroysTheWindow) {
  makePanel(NSMakeRect(100, 100, 300, 100));
  show();
  // Taken before the close, because the id is still needed to ask the server about the window
  // afterwards.
  Window window = xid();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window, here the backend's connection.
  XSendEvent(display(), window, False, NoEventMask, &event);
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([this] { return panel_->isClosed(); }));
  session_->runFor(30ms);
  XWindowAttributes attributes{};
  XSync(display(), False);
  // Asking about a destroyed window raises an X error, and Xlib's default handler ends the
  // process. The sync before the swap leaves earlier errors to the usual handler, and the one
  // after the query brings in its error while the silent handler is still set.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_EQ(XGetWindowAttributes(display(), window, &attributes), 0) << "the window is gone";
  XSync(display(), False);
  XSetErrorHandler(previous);
}

TEST_F(X11Panel, RendersAtTheScaleOfXftDpi) {
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t192\n";
  // The backend is not running yet, so it finds the setting when makePanel() connects it. A value
  // of 192 over the usual 96 dots per inch gives a scale of 2.
  XChangeProperty(display(), root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(display(), False);
  makePanel(NSMakeRect(100, 50, 200, 100));
  show();
  EXPECT_EQ(panel_->backingScaleFactor(), 2.0);
  EXPECT_EQ(content_->scale, 2.0);
  // The frame was given in logical units, so position and size both double in pixels: (100,50)
  // becomes (200,100) and 200x100 becomes 400x200.
  const RootGeometry g = geometryOf(display(), xid());
  EXPECT_EQ(g.x, 200);
  EXPECT_EQ(g.y, 100);
  EXPECT_EQ(g.width, 400);
  EXPECT_EQ(g.height, 200);

  click(200 + 60, 100 + 40);
  ASSERT_TRUE(session_->runUntil([this] { return content_->saw(PointerEvent::Phase::Up); }));
  // The click was 60 pixels right of and 40 below the window's corner; divided by the scale of 2
  // this is (30,20).
  EXPECT_EQ(content_->last(PointerEvent::Phase::Down)->position.x, 30);
  EXPECT_EQ(content_->last(PointerEvent::Phase::Down)->position.y, 20);
  const int screen = DefaultScreen(display());
  EXPECT_EQ(platform::NSScreen::mainScreen().frame(),
            NSMakeRect(0, 0, DisplayWidth(display(), screen) / 2.0,
                       DisplayHeight(display(), screen) / 2.0));
}

// The process-ending paths, each in a child process of its own.
class X11BackendExit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(onOwnServer()); }
};

// The library reports the lost server and carries on, with a dead connection; the program
// then ends with the one line.
TEST_F(X11BackendExit, LosingTheServerIsReportedAndLeftToTheProgramToEnd) {
  // Closing the socket under Xlib makes the first sync fail, and the second one shows that a
  // further call on the dead connection returns too. Code 3 would mean that the failure was not
  // recorded, and the anchored pattern allows a single line of output.
  EXPECT_EXIT(
      {
        auto backend = platform::createX11Backend();
        auto* x11 = static_cast<platform::x11::X11Backend*>(backend.get());
        ::close(ConnectionNumber(x11->display()));
        XSync(x11->display(), False);
        XSync(x11->display(), False);
        platform::testing::endLikeTheProgram(platform::hasFatalFailure() ? 1 : 3);
      },
      ::testing::ExitedWithCode(1), "^kelvanu: lost the connection to the X server\n$");
}

TEST_F(X11BackendExit, NoDisplayIsReportedAndLeftToTheProgramToEnd) {
  // The changed environment stays in the child. Dropping the installed backend first leaves it to
  // backend() to try the display, and the failure must be recorded there and not end the process
  // by itself.
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4095", 1);
        platform::installBackend(nullptr);
        (void)platform::backend();
        platform::testing::endLikeTheProgram(platform::hasFatalFailure() ? 1 : 3);
      },
      ::testing::ExitedWithCode(1), "^kelvanu: cannot [^\n]*display[^\n]*\n$");
}

TEST_F(X11BackendExit, TerminationSignalsPutTheKeymapBackAndStillEndTheProcess) {
  Session session;
  // The keymap belongs to the server and outlives the child, so a keycode left bound by a child
  // shows up in the comparison after it.
  const KeymapDump before = dumpKeymap(session.display());
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    // The child must die of the signal itself; a handler that cleaned up and then exited normally
    // would fail. If it is still alive after two seconds it leaves with code 3, which fails too.
    EXPECT_EXIT(
        {
          platform::installBackend(platform::createX11Backend());
          // Ŋ is on no key of the default layout: typing it binds a spare keycode.
          const std::u16string units = utf16("Ŋ");
          platform::backend().postKeyEvent({.keyDown = true, .units = units});
          session.runFor(100ms);
          raise(number);
          session.runFor(2000ms);
          std::_Exit(3);
        },
        ::testing::KilledBySignal(number), "")
        << "signal " << number;
    EXPECT_EQ(dumpKeymap(session.display()), before) << "signal " << number;
  }
}

}  // namespace

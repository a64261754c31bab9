// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program under real window managers (openbox, fluxbox, xfwm4, icewm, openbox
// with the xcompmgr compositor, the tiling i3 and twm, which sets none of the desktop
// hints), each started on the test's own X server: what the screen shows of the panel is
// read back, at start and in help mode, and the help page's place is checked against the
// window manager's work area; a window opened over the panel must leave it on top, and
// clicks on the panel must leave the keyboard focus with the client typed into.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/error_trap.h"
#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

using namespace desktop_test;
using platform::x11::ErrorTrap;

// A program started in a process group of its own, with no output, ended with everything
// it started (window managers start helpers: xmessage, a D-Bus daemon).
class ProcessGroup {
 public:
  explicit ProcessGroup(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~ProcessGroup() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

 private:
  pid_t pid_ = -1;
};

constexpr unsigned long kTitleBarColour = 0x444444;
constexpr unsigned long kHelpPageCloseColour = 0xC0392B;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

struct Desktop {
  const char* name;
  // The command; "{configuration}" in it names a file holding `configuration`.
  std::vector<std::string> windowManager;
  bool compositor = false;
  // Window managers without the desktop hints (twm) are seen running when they put a new
  // window in a frame.
  bool desktopHints = true;
  const char* configuration = nullptr;
};

// i3 with no configuration at all starts a wizard that waits for the user.
constexpr const char* kI3Configuration =
    "# i3 config file (v4)\nfont pango:DejaVu Sans 8\nfocus_follows_mouse no\n";
// twm asks the user to place each new window unless told to place them itself.
constexpr const char* kTwmConfiguration = "RandomPlacement\nUsePPosition \"on\"\n";

const Desktop kNoWindowManager{"no_window_manager", {}};
const Desktop kOpenbox{"openbox", {"openbox"}};
const Desktop kFluxbox{"fluxbox", {"fluxbox"}};
const Desktop kXfwm4{"xfwm4", {"dbus-run-session", "--", "xfwm4", "--compositor=off"}};
const Desktop kIcewm{"icewm", {"icewm"}};
const Desktop kOpenboxWithXcompmgr{"openbox_with_xcompmgr", {"openbox"}, true};
const Desktop kI3{"i3", {"i3", "-c", "{configuration}"}, false, true, kI3Configuration};
const Desktop kTwm{"twm", {"twm", "-f", "{configuration}"}, false, false, kTwmConfiguration};

void PrintTo(const Desktop& desktop, std::ostream* out) {
  *out << desktop.name;
}

class ProgramUnderWindowManager : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "run through tests/desktop/with-xvfb (ctest does)";
    for (const std::string& program : GetParam().windowManager) {
      if (program.starts_with("-") || program.starts_with("{")) continue;
      if (run("command -v " + program + " >/dev/null") != 0) {
        GTEST_SKIP() << program << " is not installed (scripts/common.sh lists it)";
      }
    }
    if (GetParam().compositor && run("command -v xcompmgr >/dev/null") != 0) {
      GTEST_SKIP() << "xcompmgr is not installed (scripts/common.sh lists it)";
    }
    session_ = std::make_unique<Session>();
    char home[] = "/tmp/kelvanu-wm-home.XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    home_ = home;
    if (GetParam().configuration != nullptr) {
      FILE* file = std::fopen((home_ + "/wm.conf").c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs(GetParam().configuration, file);
      std::fclose(file);
    }
    // No command: the program alone on the server, as without a window manager.
    if (!GetParam().windowManager.empty()) {
      std::string command = "HOME=" + home_ + " exec";
      for (const std::string& word : GetParam().windowManager) {
        command += " " + (word == "{configuration}" ? home_ + "/wm.conf" : word);
      }
      windowManager_ =
          std::make_unique<ProcessGroup>(std::vector<std::string>{"sh", "-c", command});
      ASSERT_TRUE(session_->runUntil([this] { return windowManagerRuns(); }, 10000ms))
          << GetParam().name << " did not start";
      // A window manager names itself before it has finished starting (openbox still reads
      // its configuration and takes over the screen's windows); a window mapped in between
      // was seen to stay unmapped for good once in a few dozen loaded runs.
      session_->runFor(500ms);
      // Its panels and taskbars (icewm's) come a moment later and shrink the work area: on
      // a loaded machine that was seen after the panel had shown, so that the help page was
      // fitted into another area than the panel. The tests start once it holds still.
      Rect area = workArea();
      int still = 0;
      for (int round = 0; round < 50 && still < 5; ++round) {
        session_->runFor(100ms);
        const Rect now = workArea();
        still = now == area ? still + 1 : 0;
        area = now;
      }
    }
    if (GetParam().compositor) {
      compositor_ = std::make_unique<ProcessGroup>(std::vector<std::string>{"xcompmgr"});
      const Atom selection = XInternAtom(display(), "_NET_WM_CM_S0", False);
      ASSERT_TRUE(session_->runUntil([&] { return XGetSelectionOwner(display(), selection) != 0; },
                                     10000ms))
          << "xcompmgr did not start";
    }
  }

  void TearDown() override {
    program_.reset();
    target_.reset();
    compositor_.reset();
    windowManager_.reset();
    session_.reset();
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  Display* display() const { return session_->display(); }
  Window root() const { return DefaultRootWindow(display()); }

  std::optional<std::vector<long>> longs(Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), name, False), 0, 64, False,
                           type, &actual, &format, &count, &after, &data) != Success ||
        data == nullptr) {
      return std::nullopt;
    }
    std::optional<std::vector<long>> result;
    if (format == 32 && actual == type) {
      const auto* values = reinterpret_cast<const long*>(data);
      result.emplace(values, values + count);
    }
    XFree(data);
    return result;
  }

  bool windowManagerRuns() {
    if (!GetParam().desktopHints) return managesNewWindows();
    ErrorTrap trap(display());
    const auto check = longs(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || check->empty()) return false;
    const auto self =
        longs(static_cast<Window>(check->front()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !trap.failed() && self && !self->empty() && self->front() == check->front();
  }

  // Whether a window manager manages new windows: a small window of the test's own is
  // put in a frame. (Asking for the root window's redirection to see whether another
  // client holds it would take it from a window manager still starting.)
  bool managesNewWindows() {
    if (probe_ == 0) {
      probe_ = XCreateSimpleWindow(display(), root(), 0, 0, 10, 10, 0, 0, 0);
      XSizeHints* hints = XAllocSizeHints();
      hints->flags = USPosition | USSize;
      hints->width = hints->height = 10;
      XSetWMNormalHints(display(), probe_, hints);
      XFree(hints);
      XMapWindow(display(), probe_);
      XSync(display(), False);
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display(), probe_, &rootReturn, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (parent == root()) return false;
    XDestroyWindow(display(), probe_);
    XSync(display(), False);
    probe_ = 0;
    return true;
  }

  // The work area of the first desktop, or the whole screen.
  Rect workArea() {
    const auto area = longs(root(), "_NET_WORKAREA", XA_CARDINAL);
    if (area && area->size() >= 4) {
      return {static_cast<int>((*area)[0]), static_cast<int>((*area)[1]),
              static_cast<int>((*area)[2]), static_cast<int>((*area)[3])};
    }
    return {0, 0, DisplayWidth(display(), 0), DisplayHeight(display(), 0)};
  }

  // Our panel anywhere in the tree (window managers put it in a frame of theirs).
  Window findPanel(Window under) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display(), under, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display(), children[i], &hint) != 0) {
        if (hint.res_name != nullptr && std::string(hint.res_name) == "kelvanu")
          found = children[i];
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
      if (found == 0) found = findPanel(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Where the panel is on the root window, viewable; empty when it is not.
  Rect panelRect() {
    ErrorTrap trap(display());
    if (panel_ == 0) panel_ = findPanel(root());
    if (panel_ == 0) return {};
    XWindowAttributes attributes{};
    Window child = 0;
    Rect rect;
    if (!XGetWindowAttributes(display(), panel_, &attributes) ||
        attributes.map_state != IsViewable ||
        !XTranslateCoordinates(display(), panel_, root(), 0, 0, &rect.x, &rect.y, &child) ||
        trap.failed()) {
      return {};
    }
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
  }

  // What the screen shows at a point of the panel; ~0 while that point is off the screen
  // (the window manager is still placing the window).
  unsigned long screenPixel(int x, int y) {
    const Rect at = panelRect();
    ErrorTrap trap(display());
    XImage* image = XGetImage(display(), root(), at.x + x, at.y + y, 1, 1, AllPlanes, ZPixmap);
    if (trap.failed() || image == nullptr) {
      if (image != nullptr) XDestroyImage(image);
      return ~0ul;
    }
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
  }

  // How many pixels of the panel's place on screen are pure black (the panel draws none).
  int blackPixelsOnScreen(const Rect& rect) {
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, DisplayWidth(display(), 0));
    const int bottom = std::min(rect.y + rect.height, DisplayHeight(display(), 0));
    if (right <= left || bottom <= top) return -1;
    ErrorTrap trap(display());
    XImage* image = XGetImage(display(), root(), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (trap.failed() || image == nullptr) {
      if (image != nullptr) XDestroyImage(image);
      return -1;
    }
    int black = 0;
    for (int y = 0; y < bottom - top; ++y) {
      for (int x = 0; x < right - left; ++x) black += (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
    }
    XDestroyImage(image);
    return black;
  }

  void click(engine::Point point) {
    click(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
  }
  void click(int x, int y) {
    const Rect at = panelRect();
    XTestFakeMotionEvent(display(), -1, at.x + x, at.y + y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
  }

  std::string describe(const Rect& rect) {
    if (panel_ == 0) return "nowhere (no window of ours found)";
    if (rect.width == 0) return "not viewable";
    return std::to_string(rect.width) + " x " + std::to_string(rect.height) + " at " +
           std::to_string(rect.x) + "," + std::to_string(rect.y) + ", title bar pixel " +
           std::to_string(screenPixel(5, 5));
  }

  bool waitForSize(int width, int height) {
    return session_->runUntil(
        [&] {
          const Rect now = panelRect();
          return now.width == width && now.height == height;
        },
        10000ms);
  }

  // Waits until the panel holds still at `width` x `height` with `colour` at (x, y).
  bool waitUntilShown(int width, int height, int x, int y, unsigned long colour) {
    if (!waitForSize(width, height)) return false;
    if (!session_->runUntil([&] { return screenPixel(x, y) == colour; }, 10000ms)) return false;
    // Window managers place and configure a new window in a few steps.
    Rect before = panelRect();
    int settled = 0;
    for (int round = 0; round < 50 && settled < 3; ++round) {
      session_->runFor(100ms);
      const Rect now = panelRect();
      settled = now == before ? settled + 1 : 0;
      before = now;
    }
    return settled == 3;
  }

  // Gives the keyboard focus to the viewable window called `name`, as a click into it
  // would (some window managers refuse a new window's own request for it).
  bool focusWindowNamed(const std::string& name, Window under = 0) {
    ErrorTrap trap(display());
    if (under == 0) under = root();
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display(), under, &rootReturn, &parent, &children, &count)) return false;
    bool done = false;
    for (unsigned i = 0; i < count && !done; ++i) {
      char* title = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(display(), children[i], &title) && title != nullptr) {
        if (name == title && XGetWindowAttributes(display(), children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          XSetInputFocus(display(), children[i], RevertToParent, CurrentTime);
          XSync(display(), False);
          done = true;
        }
        XFree(title);
      }
      if (!done) done = focusWindowNamed(name, children[i]);
    }
    if (children != nullptr) XFree(children);
    return done && !trap.failed();
  }

  // Starts the program and waits for its panel to hold still on screen.
  void startProgram() {
    program_ = std::make_unique<KelvanuProcess>();
    ASSERT_TRUE(waitUntilShown(490, 185, 5, 5, kTitleBarColour))
        << "the panel never showed at 490 x 185; last seen " << describe(panelRect());
    const Rect at = panelRect();
    program_->setPanelOrigin(at.x, at.y);
  }

  // Clicks each of the 24 keys in turn, waiting for each letter, and returns what
  // `target` received.
  std::vector<std::string> clickEveryKey(TargetClient& target) {
    const std::size_t before = target.keys().size();
    for (int key = 0; key < 24; ++key) {
      const std::size_t count = target.keys().size();
      program_->click(display(), key);
      XFlush(display());
      session_->runUntil([&] { return target.keys().size() > count; }, 3000ms);
    }
    session_->runFor(200ms);
    return {target.keys().begin() + static_cast<std::ptrdiff_t>(before), target.keys().end()};
  }

  std::unique_ptr<Session> session_;
  std::string home_;
  std::unique_ptr<ProcessGroup> windowManager_;
  std::unique_ptr<ProcessGroup> compositor_;
  std::unique_ptr<KelvanuProcess> program_;
  std::unique_ptr<TargetClient> target_;
  Window panel_ = 0;
  Window probe_ = 0;
};

TEST_P(ProgramUnderWindowManager, ShowsEveryPixelOfThePanelAndOfTheHelpPageInTheWorkArea) {
  program_ = std::make_unique<KelvanuProcess>();
  ASSERT_TRUE(waitUntilShown(kPanel.width, kPanel.height, 5, 5, kTitleBarColour))
      << "the panel never showed at its size; last seen " << describe(panelRect());
  const Rect keyboard = panelRect();
  EXPECT_EQ(blackPixelsOnScreen(keyboard), 0) << "parts of the panel are not painted";

  // The help button: 28 wide, 6 left of the close button, which ends 10 from the right.
  click(app::helpButtonCentre());
  const engine::Point closeCorner = app::helpPageCloseButtonCentre() - engine::Point{56, 11};
  ASSERT_TRUE(waitUntilShown(kHelp.width, kHelp.height, static_cast<int>(closeCorner.x),
                             static_cast<int>(closeCorner.y), kHelpPageCloseColour))
      << "the help page never showed whole";
  const Rect page = panelRect();
  EXPECT_EQ(blackPixelsOnScreen(page), 0) << "parts of the help page are not painted";
  const Rect area = workArea();
  EXPECT_GE(page.x, area.x) << page << " in " << area;
  EXPECT_GE(page.y, area.y) << page << " in " << area;
  EXPECT_LE(page.x + page.width, area.x + area.width) << page << " in " << area;
  EXPECT_LE(page.y + page.height, area.y + area.height) << page << " in " << area;

  // "Fermer".
  click(app::helpPageCloseButtonCentre());
  ASSERT_TRUE(waitUntilShown(kPanel.width, kPanel.height, 5, 5, kTitleBarColour))
      << "the help page did not close";
  EXPECT_EQ(blackPixelsOnScreen(panelRect()), 0) << "parts of the panel are not painted";
  const Rect back = panelRect();
  EXPECT_NEAR(back.x, keyboard.x, 1) << "the panel is not back where it was before help";
  EXPECT_NEAR(back.y, keyboard.y, 1) << "the panel is not back where it was before help";

  program_->signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(program_->waitForExit(5000ms, &status));
  EXPECT_EQ(program_->output().find("kelvanu:"), std::string::npos);
}

// The panel dragged by its title bar to the bottom of the work area, mostly past it: the help page,
// taller than the panel, still opens whole inside the work area.
TEST_P(ProgramUnderWindowManager, HelpPageStaysInTheWorkAreaAfterADragToTheBottom) {
  startProgram();
  const Rect before = panelRect();
  const Rect area = workArea();
  const int startX = before.x + 150, startY = before.y + 15;
  // The title bar's top ends 40 above the work area's bottom, the rest of the panel below
  // it: the ? button is still there to press, over any taskbar.
  const int endY = area.y + area.height - 40 + (startY - before.y);
  XTestFakeMotionEvent(display(), -1, startX, startY, CurrentTime);
  XTestFakeButtonEvent(display(), 1, True, CurrentTime);
  XSync(display(), False);
  session_->runFor(100ms);
  for (int step = 1; step <= 10; ++step) {
    XTestFakeMotionEvent(display(), -1, startX, startY + (endY - startY) * step / 10, CurrentTime);
    XSync(display(), False);
    session_->runFor(30ms);
  }
  XTestFakeButtonEvent(display(), 1, False, CurrentTime);
  XSync(display(), False);
  ASSERT_TRUE(session_->runUntil([&] { return panelRect().y > before.y + 100; }, 5000ms))
      << "the drag did not move the panel; last seen " << describe(panelRect());
  ASSERT_TRUE(waitUntilShown(490, 185, 5, 5, kTitleBarColour));
  const Rect dragged = panelRect();

  click(490 - 10 - 28 - 6 - 14, 16);
  ASSERT_TRUE(waitUntilShown(520, 640, 520 / 2 - 56, 640 - 14 - 26, kHelpPageCloseColour))
      << "the help page never showed whole; last seen " << describe(panelRect());
  const Rect page = panelRect();
  EXPECT_GE(page.y, area.y) << page << " in " << area << ", dragged to " << dragged;
  EXPECT_LE(page.y + page.height, area.y + area.height)
      << page << " in " << area << ", dragged to " << dragged;
}

// A plain window of the test's own, opened over the panel as an application's window
// is: a window manager without the desktop hints leaves it on top.
TEST_P(ProgramUnderWindowManager, StaysAboveAWindowOpenedOverIt) {
  startProgram();
  const Rect panel = panelRect();
  const int screen = DefaultScreen(display());
  const Window cover = XCreateSimpleWindow(
      display(), root(), panel.x - 20, panel.y - 20, static_cast<unsigned>(panel.width + 40),
      static_cast<unsigned>(panel.height + 40), 0, 0, WhitePixel(display(), screen));
  XStoreName(display(), cover, "kelvanu-cover");
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | USSize;
  hints->x = panel.x - 20;
  hints->y = panel.y - 20;
  hints->width = panel.width + 40;
  hints->height = panel.height + 40;
  XSetWMNormalHints(display(), cover, hints);
  XFree(hints);
  XMapRaised(display(), cover);
  XSync(display(), False);
  // Wait for the cover to be up, then for the panel to show over it and stay there.
  XWindowAttributes attributes{};
  ASSERT_TRUE(session_->runUntil(
      [&] {
        return XGetWindowAttributes(display(), cover, &attributes) &&
               attributes.map_state == IsViewable;
      },
      5000ms));
  session_->runFor(300ms);
  EXPECT_TRUE(session_->runUntil([&] { return screenPixel(5, 5) == kTitleBarColour; }, 3000ms))
      << "the panel stayed under the new window; last seen " << describe(panelRect());
  session_->runFor(1500ms);
  EXPECT_EQ(screenPixel(5, 5), kTitleBarColour) << "the panel went under the new window";
  XDestroyWindow(display(), cover);
  XSync(display(), False);
}

// Clicks on the panel leave the keyboard focus where it is: the client gets every letter
// and never hears that it lost the focus (a tiling window manager that focuses the panel
// at each click makes some toolkits stop taking keys).
TEST_P(ProgramUnderWindowManager, ClicksLeaveTheFocusWithTheClient) {
  target_ = std::make_unique<TargetClient>();
  session_->watch(target_.get());
  ASSERT_TRUE(session_->runUntil([&] { return focusWindowNamed("kelvanu-target"); }, 10000ms));
  ASSERT_TRUE(session_->runUntil([&] { return target_->isReady(); }, 10000ms))
      << "the target client never got the keyboard focus";
  startProgram();
  expectSameSequence(clickEveryKey(*target_), kPanelLetters);
  EXPECT_EQ(target_->focusLosses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ProgramUnderWindowManager,
                         ::testing::Values(kOpenbox, kFluxbox, kXfwm4, kIcewm, kOpenboxWithXcompmgr,
                                           kI3, kTwm),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                           return std::string(info.param.name);
                         });

// What only a tiling window manager does.
class ProgramUnderTilingWindowManager : public ProgramUnderWindowManager {};

// A Java Swing text field, which stops taking keys once it has lost the focus to a
// window that does not take keys: typed into under the tiling window manager, which
// gives a clicked window the focus unless it is told otherwise.
TEST_P(ProgramUnderTilingWindowManager, SwingFieldTakesEveryLetterWithNoFocusLost) {
  if (run("command -v java >/dev/null") != 0) {
    GTEST_SKIP() << "java is not installed (scripts/common.sh lists it)";
  }
  target_ = std::make_unique<TargetClient>(
      std::vector<std::string>{"/usr/bin/env", "java", KELVANU_SWING_TARGET});
  session_->watch(target_.get());
  ASSERT_TRUE(session_->runUntil([&] { return target_->isReady(); }, 30000ms))
      << "the Swing field never got the keyboard focus";
  startProgram();
  expectSameSequence(clickEveryKey(*target_), kPanelLetters);
  EXPECT_EQ(target_->focusLosses(), 0);
}

// The panel tiled by the window manager, which makes its window as large as the screen:
// the picture shows once, in the top-left corner, and the rest is the panel's background.
TEST_P(ProgramUnderTilingWindowManager, AWindowMadeLargerShowsThePanelOnceOnItsBackground) {
  constexpr unsigned long kPanelBackground = 0x757575;
  startProgram();
  ASSERT_EQ(run("i3-msg -q '[instance=\"kelvanu\"] floating disable' >/dev/null 2>&1"), 0);
  ASSERT_TRUE(session_->runUntil([&] { return panelRect().width > 490 + 100; }, 5000ms))
      << "the window manager did not tile the panel; last seen " << describe(panelRect());
  const Rect tiled = panelRect();
  ASSERT_GT(tiled.height, 185 + 100) << tiled;
  const struct {
    int x, y;
    unsigned long colour;
  } points[] = {
      {5, 5, kTitleBarColour},               // the panel's own title bar
      {490 + 5, 5, kPanelBackground},        // right of the panel, where a copy was
      {5, 185 + 5, kPanelBackground},        // below it
      {490 + 5, 185 + 5, kPanelBackground},  // the corner beyond it
      {tiled.width - 5, tiled.height - 5, kPanelBackground},
  };
  for (const auto& point : points) {
    EXPECT_TRUE(
        session_->runUntil([&] { return screenPixel(point.x, point.y) == point.colour; }, 3000ms))
        << "at " << point.x << "," << point.y << " of " << tiled << ": " << std::hex
        << screenPixel(point.x, point.y) << " instead of " << point.colour;
  }
}

INSTANTIATE_TEST_SUITE_P(TilingDesktops, ProgramUnderTilingWindowManager, ::testing::Values(kI3),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                           return std::string(info.param.name);
                         });

// Another program changes Xft.dpi while the panel is up (settings daemons do, for scaling
// or large text): the window takes the size of the panel at the new scale, whole, painted
// and inside the work area, and back again.
class ProgramFollowingTheScale : public ProgramUnderWindowManager {
 protected:
  void setDpi(int dpi) {
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(display(), root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(display(), False);
  }
};

TEST_P(ProgramFollowingTheScale, WindowTakesThePanelsSizeAtEachNewScale) {
  startProgram();
  for (const int dpi : {120, 192, 96}) {
    SCOPED_TRACE("Xft.dpi " + std::to_string(dpi));
    setDpi(dpi);
    const double scale = dpi / 96.0;
    // A fixed size in points covers whole pixels: the window's limits are rounded up.
    const int width = static_cast<int>(std::ceil(490 * scale));
    const int height = static_cast<int>(std::ceil(185 * scale));
    const int title = static_cast<int>(std::lround(5 * scale));
    ASSERT_TRUE(waitUntilShown(width, height, title, title, kTitleBarColour))
        << "the window is not " << width << " x " << height << "; last seen "
        << describe(panelRect());
    const Rect panel = panelRect();
    EXPECT_EQ(blackPixelsOnScreen(panel), 0) << "parts of the panel are not painted";
    // The close button, 10 points from the right edge, is on the screen in the panel's
    // colour, not cut off.
    EXPECT_NE(screenPixel(width - static_cast<int>(std::lround(20 * scale)), title),
              kTitleBarColour)
        << "no close button at the right end of the title bar";
    const Rect area = workArea();
    EXPECT_GE(panel.x, area.x) << panel << " in " << area;
    EXPECT_GE(panel.y, area.y) << panel << " in " << area;
    EXPECT_LE(panel.x + panel.width, area.x + area.width) << panel << " in " << area;
    EXPECT_LE(panel.y + panel.height, area.y + area.height) << panel << " in " << area;
  }
}

INSTANTIATE_TEST_SUITE_P(ScaleDesktops, ProgramFollowingTheScale,
                         ::testing::Values(kNoWindowManager, kOpenbox, kXfwm4),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a virtual X server: bundle/kelvanu is started as a user would
// start it, its panel is found by its window class and clicked through XTest at the
// places where its buttons are drawn, and what it types reaches our target client.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/x11/error_trap.h"
#include "tests/desktop/desktop_session.h"
#include "ui/panel_geometry.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

using namespace desktop_test;
using platform::x11::ErrorTrap;

const std::string kLetters = "ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ";

// Where the panel draws its keys and buttons, in window coordinates at scale 1.
constexpr int kPanelWidth = static_cast<int>(app::kKeyboardSize.width);
constexpr int kPanelHeight = static_cast<int>(app::kKeyboardSize.height);
constexpr int kHelpWidth = static_cast<int>(app::kHelpSize.width);
constexpr int kHelpHeight = static_cast<int>(app::kHelpSize.height);

XPoint onScreen(engine::Point point) {
  return {static_cast<short>(std::lround(point.x)), static_cast<short>(std::lround(point.y))};
}
XPoint keyCentre(int row, int column) {
  return onScreen(app::keyCentre(row, column));
}
XPoint closeButton(int windowWidth) {
  return onScreen(app::closeButtonCentre(windowWidth));
}
XPoint helpButton(int windowWidth) {
  return onScreen(app::helpButtonCentre(windowWidth));
}
XPoint helpPageCloseButton() {
  return onScreen(app::helpPageCloseButtonCentre());
}
// A point of that button (120 x 30) clear of its caption, for seeing that it is drawn.
XPoint helpPageCloseButtonCorner() {
  return onScreen(app::helpPageCloseButtonCentre() - engine::Point{56, 11});
}

constexpr unsigned long kTitleBarColour = 0x444444;
constexpr unsigned long kBackgroundColour = 0x757575;
constexpr unsigned long kHelpPageCloseColour = 0xC0392B;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// What a program that ran to its end left behind.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs `program` with `environment` and no input, to its end (killed after ten seconds).
Outcome runToEnd(const std::string& program, const std::vector<std::string>& environment) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome outcome;
  if (error == 0) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[1024];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    if (open > 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(outPipe[0]);
  close(errPipe[0]);
  return outcome;
}

// The environment of this process without DISPLAY, plus `display` when given.
std::vector<std::string> environmentWithDisplay(const std::optional<std::string>& display) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("DISPLAY=", 0) != 0) result.emplace_back(*entry);
  }
  if (display) result.push_back("DISPLAY=" + *display);
  return result;
}

class ProgramOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "These tests change the keymap and the focus: run them "
                                  "through tests/desktop/with-xvfb (ctest does).";
    session_ = std::make_unique<Session>();
    target_ = std::make_unique<TargetClient>();
    session_->watch(target_.get());
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }))
        << "the target client never got the keyboard focus";
    targetWindow_ = findTopLevel([this](Window window) {
      char* name = nullptr;
      const bool match = XFetchName(display(), window, &name) != 0 && name != nullptr &&
                         std::string(name) == "kelvanu-target";
      if (name != nullptr) XFree(name);
      return match;
    });
    ASSERT_NE(targetWindow_, 0u);
    keymapBefore_ = dumpKeymap(display());
  }

  void TearDown() override {
    if (target_ != nullptr) {
      target_->readAvailable();
      EXPECT_EQ(target_->focusLosses(), 0) << "the target lost the keyboard focus";
    }
    program_.reset();
    target_.reset();
    session_.reset();
  }

  Display* display() const { return session_->display(); }

  // Windows may go away while they are looked at: errors only mean "not this one".
  Window findTopLevel(const std::function<bool(Window)>& match) {
    ErrorTrap trap(display());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (match(children[i])) found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  // The mapped window of class kelvanu/Kelvanu, or 0.
  Window findPanel() {
    return findTopLevel([this](Window window) {
      XClassHint hint{};
      if (XGetClassHint(display(), window, &hint) == 0) return false;
      const bool match = hint.res_name != nullptr && hint.res_class != nullptr &&
                         std::string(hint.res_name) == "kelvanu" &&
                         std::string(hint.res_class) == "Kelvanu";
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      XWindowAttributes attributes{};
      return match && XGetWindowAttributes(display(), window, &attributes) != 0 &&
             attributes.map_state == IsViewable;
    });
  }

  // All zero once the window is gone.
  Geometry geometry(Window window) {
    ErrorTrap trap(display());
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display(), window, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display(), window, root, 0, 0, &x, &y, &child) || trap.failed()) {
      return {};
    }
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
  }

  // The colour at `point` of the window as 0xRRGGBB, or ~0 while it cannot be read (the
  // window is gone, being resized or not all on the screen).
  unsigned long pixel(Window window, XPoint point) {
    ErrorTrap trap(display());
    XImage* image = XGetImage(display(), window, point.x, point.y, 1, 1, AllPlanes, ZPixmap);
    if (trap.failed() || image == nullptr) {
      if (image != nullptr) XDestroyImage(image);
      return ~0ul;
    }
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
  }

  // Starts the program and waits until its panel is on the screen and drawn: the
  // title bar in its colour and a key in front of the background.
  void startProgram() {
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{KELVANU_PROGRAM});
    const bool drawn = session_->runUntil(
        [this] {
          if (program_->finished()) return true;
          panel_ = findPanel();
          if (panel_ == 0) return false;
          const Geometry now = geometry(panel_);
          if (now.width != kPanelWidth || now.height != kPanelHeight) return false;
          XPoint key = keyCentre(0, 0);
          key.x = static_cast<short>(key.x - 20);
          return pixel(panel_, {5, 5}) == kTitleBarColour &&
                 pixel(panel_, key) != kBackgroundColour;
        },
        10000ms);
    ASSERT_FALSE(program_->finished())
        << "kelvanu ended at start with status " << program_->exitStatus();
    ASSERT_TRUE(drawn) << "the panel never appeared drawn at 490 x 185";
  }

  // A click of the primary button at `point` of the panel, as a user's would be.
  void click(XPoint point) {
    const Geometry at = geometry(panel_);
    XTestFakeMotionEvent(display(), -1, at.x + point.x, at.y + point.y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
  }

  void clickKey(int index) { click(keyCentre(index / 8, index % 8)); }

  // Waits until the target has decoded `count` keys after the first `before`, then a
  // little longer, so that a key too many shows up too.
  std::vector<std::string> waitForKeys(std::size_t before, std::size_t count) {
    const auto timeout = 3000ms + count * 200ms;
    session_->runUntil([&] { return target_->keys().size() >= before + count; },
                       std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    session_->runFor(150ms);
    const auto& keys = target_->keys();
    return {keys.begin() + static_cast<std::ptrdiff_t>(std::min(before, keys.size())), keys.end()};
  }

  bool waitForSize(int width, int height) {
    return session_->runUntil([&] {
      const Geometry now = geometry(panel_);
      return now.width == width && now.height == height;
    });
  }

  void openHelp() {
    click(helpButton(kPanelWidth));
    ASSERT_TRUE(waitForSize(kHelpWidth, kHelpHeight)) << "the help page did not open";
    // The button is live once the page that holds it is drawn.
    ASSERT_TRUE(session_->runUntil([&] {
      return pixel(panel_, helpPageCloseButtonCorner()) == kHelpPageCloseColour;
    })) << "the help page's close button was never drawn";
  }

  void closeHelp() {
    click(helpPageCloseButton());
    ASSERT_TRUE(waitForSize(kPanelWidth, kPanelHeight)) << "the help page did not close";
    XPoint key = keyCentre(0, 0);
    key.x = static_cast<short>(key.x - 20);
    ASSERT_TRUE(session_->runUntil([&] { return pixel(panel_, key) != kBackgroundColour; }))
        << "the keys did not come back";
  }

  std::vector<Atom> atomsOf(Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> result;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), property, False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        result.assign(atoms, atoms + count);
      }
      XFree(data);
    }
    return result;
  }

  // Above other windows, on every desktop, never focused, still centred.
  void expectFloatingWithoutFocus() {
    const std::vector<Atom> state = atomsOf(panel_, "_NET_WM_STATE");
    EXPECT_NE(
        std::find(state.begin(), state.end(), XInternAtom(display(), "_NET_WM_STATE_ABOVE", False)),
        state.end())
        << "not kept above other windows";
    EXPECT_NE(std::find(state.begin(), state.end(),
                        XInternAtom(display(), "_NET_WM_STATE_STICKY", False)),
              state.end())
        << "not on every desktop";
    XWMHints* hints = XGetWMHints(display(), panel_);
    ASSERT_NE(hints, nullptr) << "no WM_HINTS";
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input) << "the panel asks for the keyboard focus";
    XFree(hints);
    expectFocusWithTarget();
  }

  void expectFocusWithTarget() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    EXPECT_EQ(focus, targetWindow_) << "the keyboard focus left the target";
  }

  // The work area that the panel is centred on: the window manager's, or without one
  // the whole screen of this single-monitor server.
  Geometry workArea() {
    Window root = DefaultRootWindow(display());
    Geometry area = geometry(root);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display(), root, XInternAtom(display(), "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32 && count == 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        area = {static_cast<int>(values[0]), static_cast<int>(values[1]),
                static_cast<int>(values[2]), static_cast<int>(values[3])};
      }
      XFree(data);
    }
    return area;
  }

  std::string readClipboard() {
    ChildProcess reader({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
    EXPECT_TRUE(session_->runUntil([&] { return reader.finished(); })) << "xclip never ended";
    EXPECT_EQ(reader.exitStatus(), 0) << "xclip could not read the clipboard";
    return reader.output();
  }

  // Ends the program with its own close button and checks that it ended well.
  void closeWithButton(int windowWidth) {
    click(closeButton(windowWidth));
    ASSERT_TRUE(session_->runUntil([&] { return program_->finished(); }))
        << "the close button did not end the program";
    EXPECT_EQ(program_->exitStatus(), 0);
    EXPECT_EQ(dumpKeymap(display()), keymapBefore_) << "the keymap was not put back";
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<ChildProcess> program_;
  Window targetWindow_ = 0;
  Window panel_ = 0;
  KeymapDump keymapBefore_;
};

TEST_F(ProgramOnDesktop, ShowsThePanelCentredAboveEverythingWithoutTakingTheFocus) {
  startProgram();
  const Geometry panel = geometry(panel_);
  const Geometry area = workArea();
  EXPECT_EQ(panel.width, kPanelWidth);
  EXPECT_EQ(panel.height, kPanelHeight);
  EXPECT_NEAR(panel.x, area.x + (area.width - kPanelWidth) / 2.0, 1.0);
  EXPECT_NEAR(panel.y, area.y + (area.height - kPanelHeight) / 2.0, 1.0);
  expectFloatingWithoutFocus();
}

TEST_F(ProgramOnDesktop, EveryKeyTypesItsLetterIntoTheFocusedClientAndTheClipboard) {
  startProgram();
  const std::vector<std::string> letters = characters(kLetters);
  for (int index = 0; index < 24; ++index) {
    SCOPED_TRACE("key " + std::to_string(index));
    const std::size_t before = target_->keys().size();
    clickKey(index);
    expectSameSequence(waitForKeys(before, 1), {letters[static_cast<std::size_t>(index)]});
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(readClipboard(), letters[static_cast<std::size_t>(index)]);
  }
  expectFocusWithTarget();
}

TEST_F(ProgramOnDesktop, RapidClicksOverMixedKeysArriveInOrder) {
  startProgram();
  const std::vector<std::string> letters = characters(kLetters);
  std::mt19937 random(20240917);
  std::uniform_int_distribution<int> pick(0, 23);
  std::vector<int> keys;
  for (int i = 0; i < 100; ++i) keys.push_back(pick(random));
  // Repeats of one key and neighbours in a row, which a random draw may miss.
  keys.insert(keys.end(), {5, 5, 5, 6, 5, 6, 23, 0, 23});
  std::vector<std::string> expected;
  const std::size_t before = target_->keys().size();
  for (int index : keys) {
    clickKey(index);
    expected.push_back(letters[static_cast<std::size_t>(index)]);
  }
  expectSameSequence(waitForKeys(before, expected.size()), expected);
  EXPECT_EQ(readClipboard(), expected.back());
  expectFocusWithTarget();
}

TEST_F(ProgramOnDesktop, HelpOpensAtItsSizeAndClosesBackToTheWorkingPanel) {
  startProgram();
  openHelp();
  if (HasFatalFailure()) return;
  expectFocusWithTarget();
  closeHelp();
  if (HasFatalFailure()) return;
  expectFloatingWithoutFocus();
  // The keys that came back type as before.
  const std::size_t before = target_->keys().size();
  clickKey(8);
  clickKey(23);
  expectSameSequence(waitForKeys(before, 2), {"Ŋ", "ŧ"});
}

TEST_F(ProgramOnDesktop, CloseButtonEndsTheProgramAndPutsTheKeymapBack) {
  startProgram();
  const std::size_t before = target_->keys().size();
  for (int index : {0, 9, 14, 23}) clickKey(index);
  expectSameSequence(waitForKeys(before, 4), {"Ɓ", "ŋ", "É", "ŧ"});
  ASSERT_NE(dumpKeymap(display()), keymapBefore_) << "the letters should have needed bindings";
  closeWithButton(kPanelWidth);
}

TEST_F(ProgramOnDesktop, CloseButtonInHelpModeEndsTheProgramAndPutsTheKeymapBack) {
  startProgram();
  const std::size_t before = target_->keys().size();
  clickKey(4);
  clickKey(1);
  expectSameSequence(waitForKeys(before, 2), {"À", "ɓ"});
  openHelp();
  if (HasFatalFailure()) return;
  closeWithButton(kHelpWidth);
}

// With no X server to reach, the program says so in one line and fails.
TEST(ProgramWithoutDisplay, SaysSoInOneLineAndExitsWithStatusOne) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"DISPLAY unset", std::nullopt},
      {"DISPLAY empty", std::string()},
      {"no server on the display", std::string(":4093")},
  };
  for (const auto& [name, display] : cases) {
    SCOPED_TRACE(name);
    const Outcome outcome = runToEnd(KELVANU_PROGRAM, environmentWithDisplay(display));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n') << outcome.err;
  }
}

}  // namespace

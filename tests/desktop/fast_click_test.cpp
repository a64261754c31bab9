// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks as fast as a person makes them, under openbox: the pointer moving from key to key
// as a mouse does, twenty clicks a second, and a key of the physical keyboard typed right
// after a click. openbox holds the pointer for a while after each change of the keymap
// (it takes its key grabs again), which is where letters went lost, doubled or out of
// order: every letter must arrive once, in the order clicked.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/error_trap.h"
#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

extern char** environ;

namespace {

using namespace desktop_test;
using platform::x11::ErrorTrap;

// openbox, in a process group of its own, ended with what it started.
class Openbox {
 public:
  Openbox() {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char program[] = "openbox";
    char* argv[] = {program, nullptr};
    if (posix_spawnp(&pid_, program, nullptr, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~Openbox() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class FastClicksUnderOpenbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "run through tests/desktop/with-xvfb (ctest does)";
    if (std::system("command -v openbox >/dev/null") != 0) {
      GTEST_SKIP() << "openbox is not installed (scripts/common.sh lists it)";
    }
    session_ = std::make_unique<Session>();
    openbox_ = std::make_unique<Openbox>();
    ASSERT_TRUE(openbox_->started());
    ASSERT_TRUE(session_->runUntil([this] { return windowManagerRuns(); }, 10000ms))
        << "openbox did not start";
    // openbox names itself before it has taken over the screen.
    session_->runFor(500ms);
    target_ = std::make_unique<TargetClient>();
    session_->watch(target_.get());
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }, 10000ms))
        << "the target client never got the keyboard focus";
    program_ = std::make_unique<KelvanuProcess>();
    ASSERT_TRUE(session_->runUntil([this] { return findPanel(); }, 10000ms))
        << "the panel never showed";
    // openbox places and configures a new window in a few steps.
    int settled = 0;
    for (int round = 0; round < 50 && settled < 3; ++round) {
      const int x = left_, y = top_;
      session_->runFor(100ms);
      findPanel();
      settled = x == left_ && y == top_ ? settled + 1 : 0;
    }
    program_->setPanelOrigin(left_, top_);
  }

  void TearDown() override {
    program_.reset();
    target_.reset();
    openbox_.reset();
    session_.reset();
  }

  Display* display() const { return session_->display(); }

  bool windowManagerRuns() {
    ErrorTrap trap(display());
    Atom check = XInternAtom(display(), "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(display(), DefaultRootWindow(display()), check, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return found && !trap.failed();
  }

  // Finds the panel (in openbox's frame) viewable at its size; remembers its place.
  bool findPanel() {
    ErrorTrap trap(display());
    const Window panel = panelUnder(DefaultRootWindow(display()));
    XWindowAttributes attributes{};
    Window child = None;
    if (panel == None || !XGetWindowAttributes(display(), panel, &attributes) ||
        attributes.map_state != IsViewable || attributes.width != 490 || attributes.height != 185 ||
        !XTranslateCoordinates(display(), panel, DefaultRootWindow(display()), 0, 0, &left_, &top_,
                               &child)) {
      return false;
    }
    return !trap.failed();
  }

  Window panelUnder(Window under) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display(), under, &rootReturn, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display(), children[i], &hint) != 0) {
        if (hint.res_name != nullptr && std::string(hint.res_name) == "kelvanu") {
          found = children[i];
        }
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
      if (found == None) found = panelUnder(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Moves the pointer from where it is to the centre of `key` in a few steps over
  // `duration`, as a mouse reports a hand's move, then clicks there.
  void moveAndClick(int key, std::chrono::milliseconds duration) {
    const auto [x, y] = program_->keyCentre(key);
    constexpr int kSteps = 5;
    for (int step = 1; step <= kSteps; ++step) {
      const double t = static_cast<double>(step) / kSteps;
      XTestFakeMotionEvent(display(), DefaultScreen(display()),
                           static_cast<int>(std::lround(lastX_ + (x - lastX_) * t)),
                           static_cast<int>(std::lround(lastY_ + (y - lastY_) * t)), CurrentTime);
      XFlush(display());
      std::this_thread::sleep_for(duration / (kSteps + 1));
    }
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XFlush(display());
    std::this_thread::sleep_for(duration / (kSteps + 1) / 2);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
    lastX_ = x;
    lastY_ = y;
  }

  std::vector<std::string> typedSince(std::size_t before, std::size_t count) {
    session_->runUntil([&] { return target_->keys().size() >= before + count; }, 10000ms);
    // A letter too many shows up too.
    session_->runFor(300ms);
    const auto& keys = target_->keys();
    return {keys.begin() + static_cast<std::ptrdiff_t>(std::min(before, keys.size())), keys.end()};
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<Openbox> openbox_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<KelvanuProcess> program_;
  int left_ = 0, top_ = 0;
  int lastX_ = 0, lastY_ = 0;
};

TEST_F(FastClicksUnderOpenbox, TwentyClicksASecondWithThePointerMovingKeepEveryLetterInOrder) {
  lastX_ = program_->keyCentre(0).first;
  lastY_ = program_->keyCentre(0).second;
  // Every key twice: once while each letter is new, once more; then back and forth.
  std::vector<int> keys;
  for (int round = 0; round < 2; ++round) {
    for (int key = 0; key < 24; ++key) keys.push_back(key);
  }
  for (int i = 0; i < 24; ++i) keys.push_back((i * 7) % 24);
  const std::size_t before = target_->keys().size();
  std::vector<std::string> expected;
  for (int key : keys) {
    moveAndClick(key, 50ms);
    expected.push_back(kPanelLetters[static_cast<std::size_t>(key)]);
  }
  const std::vector<std::string> typed = typedSince(before, expected.size());
  std::string all;
  for (const std::string& letter : typed) all += letter;
  SCOPED_TRACE("typed: " + all);
  expectSameSequence(typed, expected);
}

TEST_F(FastClicksUnderOpenbox, AKeyTypedRightAfterAClickComesAfterItsLetter) {
  const KeyCode a = XKeysymToKeycode(display(), XK_a);
  ASSERT_NE(a, 0);
  lastX_ = program_->keyCentre(0).first;
  lastY_ = program_->keyCentre(0).second;
  const std::size_t before = target_->keys().size();
  std::vector<std::string> expected;
  // Two quick clicks, then a key of the keyboard at once.
  for (const auto& [first, second] :
       std::vector<std::pair<int, int>>{{0, 13}, {5, 20}, {9, 2}, {17, 22}}) {
    moveAndClick(first, 50ms);
    moveAndClick(second, 50ms);
    // Less than a hand takes from the mouse to a key, and less than the keymap may change
    // in after a change (50 ms), so a letter that waited for a change comes too late.
    std::this_thread::sleep_for(25ms);
    XTestFakeKeyEvent(display(), a, True, CurrentTime);
    XTestFakeKeyEvent(display(), a, False, CurrentTime);
    XFlush(display());
    std::this_thread::sleep_for(300ms);
    for (int key : {first, second})
      expected.push_back(kPanelLetters[static_cast<std::size_t>(key)]);
    expected.push_back("a");
  }
  expectSameSequence(typedSince(before, expected.size()), expected);
}

// A window manager's synchronous button grab, played by the test itself with no window
// manager running, so that what openbox does now and then under load happens every time:
// the press on a key is held back while the release and the pointer's next moves come, and
// let through after them.
TEST(ClicksThroughAButtonGrab, AReleaseHeldBackCountsWhereItHappened) {
  ASSERT_TRUE(onOwnServer()) << "run through tests/desktop/with-xvfb (ctest does)";
  Session session;
  TargetClient target;
  session.watch(&target);
  ASSERT_TRUE(session.runUntil([&] { return target.isReady(); }));
  KelvanuProcess program;
  ASSERT_TRUE(program.waitForPanel(session)) << program.output();
  Display* display = session.display();

  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_NE(grabber, nullptr);
  const auto [x, y] = program.keyCentre(0);
  const auto [farX, farY] = program.keyCentre(10);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XSync(display, False);
  session.runFor(100ms);
  Window root = None, child = None;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  XQueryPointer(grabber, DefaultRootWindow(grabber), &root, &child, &rootX, &rootY, &winX, &winY,
                &mask);
  ASSERT_NE(child, None) << "no window under the key";
  XGrabButton(grabber, Button1, AnyModifier, child, False, ButtonPressMask | ButtonReleaseMask,
              GrabModeSync, GrabModeAsync, None, None);
  XSync(grabber, False);

  const std::size_t before = target.keys().size();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  bool pressed = false;
  for (int i = 0; i < 200 && !pressed; ++i) {
    XEvent event;
    while (XCheckTypedEvent(grabber, ButtonPress, &event)) pressed = true;
    if (!pressed) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(pressed) << "the grab did not take the press";
  // Frozen: the release, and the pointer going on to another key.
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XTestFakeMotionEvent(display, DefaultScreen(display), (x + farX) / 2, (y + farY) / 2,
                       CurrentTime);
  XTestFakeMotionEvent(display, DefaultScreen(display), farX, farY, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(50ms);
  XAllowEvents(grabber, ReplayPointer, CurrentTime);
  XUngrabButton(grabber, Button1, AnyModifier, child);
  XSync(grabber, False);

  session.runUntil([&] { return target.keys().size() > before; }, 3000ms);
  session.runFor(200ms);
  expectSameSequence(
      {target.keys().begin() + static_cast<std::ptrdiff_t>(before), target.keys().end()},
      {kPanelLetters[0]});
  XCloseDisplay(grabber);
}

}  // namespace

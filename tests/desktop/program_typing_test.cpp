// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program typing where the X server is not the friendly default: a run killed
// with its keys bound, a keymap without one empty keycode, another client taking the
// clipboard all the time, the focus following the pointer, a server without XTEST.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

namespace {

using namespace desktop_test;

bool hasRecordOfBindings(Display* display) {
  Atom property = XInternAtom(display, "_KELVANU_BOUND_KEYS", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, AnyPropertyType,
                     &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return type != None;
}

class ProgramTyping : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "These tests change the keymap and the focus: run them "
                                  "through tests/desktop/with-xvfb (ctest does).";
    session_ = std::make_unique<Session>();
    target_ = std::make_unique<TargetClient>();
    session_->watch(target_.get());
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }))
        << "the target client never got the keyboard focus";
    original_ = dumpKeymap(display());
  }

  void TearDown() override {
    expectNoSanitizerReport();
    kelvanu_.reset();
    target_.reset();
    session_.reset();
  }

  Display* display() const { return session_->display(); }

  // A sanitized build reports what it finds on standard error (and aborts).
  void expectNoSanitizerReport() {
    if (kelvanu_ == nullptr) return;
    const std::string& output = kelvanu_->output();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
  }

  void startProgram() {
    expectNoSanitizerReport();
    kelvanu_ = std::make_unique<KelvanuProcess>();
    ASSERT_TRUE(kelvanu_->waitForPanel(*session_)) << kelvanu_->output();
  }

  // Clicks each of the 24 keys in turn, waiting for each letter (at most `perLetter`), and
  // returns what the target received.
  std::vector<std::string> clickEveryKey(std::chrono::milliseconds perLetter = 3000ms) {
    const std::size_t before = target_->keys().size();
    for (int key = 0; key < 24; ++key) {
      const std::size_t count = target_->keys().size();
      kelvanu_->click(display(), key);
      XFlush(display());
      session_->runUntil([&] { return target_->keys().size() > count; }, perLetter);
    }
    session_->runFor(100ms);
    return {target_->keys().begin() + static_cast<std::ptrdiff_t>(before), target_->keys().end()};
  }

  // Ends the program as a desktop does (SIGTERM), which puts its keymap back.
  void endProgram() {
    kelvanu_->signal(SIGTERM);
    ASSERT_TRUE(kelvanu_->waitForExit(5s, nullptr));
    session_->runFor(100ms);
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<KelvanuProcess> kelvanu_;
  KeymapDump original_;
};

// Run under the sanitizers too: what other clients and a killed run leave behind.
using ProgramHardened = ProgramTyping;

TEST_F(ProgramHardened, StartUndoesTheBindingsOfAKilledRunAndTypesEveryLetter) {
  startProgram();
  expectSameSequence(clickEveryKey(), kPanelLetters);
  kelvanu_->signal(SIGKILL);
  ASSERT_TRUE(kelvanu_->waitForExit(5s, nullptr));
  ASSERT_NE(dumpKeymap(display()), original_) << "a killed run should leave its bindings";
  ASSERT_TRUE(hasRecordOfBindings(display()));

  startProgram();
  // The killed run's bindings are gone before anything is typed: the keys the new run
  // binds ahead hold each letter once (keys the killed run left would hold them again).
  for (KeySym sym : {static_cast<KeySym>(0x1000253) /* ɓ */, static_cast<KeySym>(XK_eng),
                     static_cast<KeySym>(XK_eacute)}) {
    EXPECT_EQ(keycodesHolding(display(), sym).size(), 1u)
        << "the killed run's bindings are still there (keysym " << sym << ")";
  }
  expectSameSequence(clickEveryKey(), kPanelLetters);
  endProgram();
  EXPECT_EQ(dumpKeymap(display()), original_);
  EXPECT_FALSE(hasRecordOfBindings(display())) << "the record outlived the run";
  EXPECT_EQ(target_->focusLosses(), 0);
}

TEST_F(ProgramHardened, TypesEveryLetterWithNoEmptyKeycodeAndGivesTheKeysBack) {
  // Every keycode gets a keysym of its own (private-use characters nobody types).
  int min = 0, max = 0;
  XDisplayKeycodes(display(), &min, &max);
  int filledCount = 0;
  for (int code = min; code <= std::min(max, 255); ++code) {
    std::vector<KeySym> syms = symsOf(display(), static_cast<KeyCode>(code));
    if (std::all_of(syms.begin(), syms.end(), [](KeySym s) { return s == NoSymbol; })) {
      KeySym filler = 0x1000000 + 0xe000 + static_cast<KeySym>(code);
      XChangeKeyboardMapping(display(), code, 1, &filler, 1);
      ++filledCount;
    }
  }
  XSync(display(), False);
  ASSERT_GT(filledCount, 0);
  session_->runFor(100ms);
  const KeymapDump filled = dumpKeymap(display());

  startProgram();
  expectSameSequence(clickEveryKey(), kPanelLetters);
  ASSERT_EQ(kelvanu_->output().find("cannot type"), std::string::npos) << kelvanu_->output();
  // Typed again in another order: the borrowed key is given back and lent again.
  std::vector<std::string> reversed(kPanelLetters.rbegin(), kPanelLetters.rend());
  const std::size_t before = target_->keys().size();
  for (int key = 23; key >= 0; --key) {
    const std::size_t count = target_->keys().size();
    kelvanu_->click(display(), key);
    XFlush(display());
    session_->runUntil([&] { return target_->keys().size() > count; }, 3s);
  }
  session_->runFor(100ms);
  expectSameSequence(
      {target_->keys().begin() + static_cast<std::ptrdiff_t>(before), target_->keys().end()},
      reversed);
  EXPECT_EQ(kelvanu_->output().find("cannot type"), std::string::npos) << kelvanu_->output();
  endProgram();
  EXPECT_EQ(dumpKeymap(display()), filled) << "a borrowed key was not given back";
}

// Another client that takes CLIPBOARD back every `period`, on a connection of its own.
class ClipboardThief {
 public:
  explicit ClipboardThief(std::chrono::microseconds period) {
    thread_ = std::thread([this, period] {
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) return;
      Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
      Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
      while (!stop_) {
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XSync(display, True);
        ++thefts_;
        std::this_thread::sleep_for(period);
      }
      XCloseDisplay(display);
    });
  }
  ~ClipboardThief() {
    stop_ = true;
    thread_.join();
  }
  int thefts() const { return thefts_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> thefts_{0};
  std::thread thread_;
};

TEST_F(ProgramHardened, NoLetterIsLostWhileAnotherClientTakesTheClipboardEveryMillisecond) {
  startProgram();
  constexpr int kRounds = 10;  // 240 clicks
  std::vector<std::string> expected, typed;
  {
    ClipboardThief thief(1ms);
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::string> got = clickEveryKey(2000ms);
      typed.insert(typed.end(), got.begin(), got.end());
      expected.insert(expected.end(), kPanelLetters.begin(), kPanelLetters.end());
    }
    EXPECT_GT(thief.thefts(), 100);
  }
  std::printf("letters typed while the clipboard was taken every 1 ms: %zu of %zu\n", typed.size(),
              expected.size());
  expectSameSequence(typed, expected);
  EXPECT_EQ(kelvanu_->output().find("clipboard write failed"), std::string::npos)
      << kelvanu_->output();
}

TEST_F(ProgramTyping, LettersReachTheWindowThePointerCameFromWhenTheFocusFollowsThePointer) {
  // A target that leaves the focus alone, with the focus following the pointer as the X
  // server has it without a window manager: PointerRoot, or the root window, where a
  // client that set the focus leaves it when it ends.
  target_.reset();
  setenv("KELVANU_TARGET_POINTER_FOCUS", "1", 1);
  target_ = std::make_unique<TargetClient>();
  unsetenv("KELVANU_TARGET_POINTER_FOCUS");
  session_->watch(target_.get());
  ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }));
  startProgram();

  const Window root = DefaultRootWindow(display());
  for (Window followsPointer : {static_cast<Window>(PointerRoot), root}) {
    SCOPED_TRACE(followsPointer == root ? "focus on the root window" : "focus at PointerRoot");
    XSetInputFocus(display(), followsPointer, RevertToPointerRoot, CurrentTime);
    XSync(display(), False);
    const std::size_t before = target_->keys().size();
    for (int key : {0, 9, 1, 15}) {
      // The pointer goes over the target (kelvanu-target's window is at 0,0), then to
      // the panel to click.
      XTestFakeMotionEvent(display(), DefaultScreen(display()), 150, 60, CurrentTime);
      const std::size_t count = target_->keys().size();
      kelvanu_->click(display(), key);
      XFlush(display());
      session_->runUntil([&] { return target_->keys().size() > count; }, 3s);
    }
    session_->runFor(100ms);
    expectSameSequence(
        {target_->keys().begin() + static_cast<std::ptrdiff_t>(before), target_->keys().end()},
        {"Ɓ", "ŋ", "ɓ", "é"});
    // A moment after the last letter the focus is as it was.
    EXPECT_TRUE(session_->runUntil([&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(display(), &focus, &revert);
      return focus == followsPointer;
    })) << "the focus was not put back";
  }
}

// Reads CLIPBOARD as UTF-8 with xclip.
std::string readClipboard() {
  FILE* pipe = popen("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null", "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Points DISPLAY at another server while it lives.
class DisplayOverride {
 public:
  explicit DisplayOverride(const std::string& name) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    setenv("DISPLAY", name.c_str(), 1);
  }
  ~DisplayOverride() { setenv("DISPLAY", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Without XTEST the test cannot click through the server either: it sends the panel the
// pointer events a click would bring.
void sendClick(Display* display, Window panel, int x, int y) {
  auto send = [&](int type, long mask) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = panel;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.same_screen = True;
    event.xbutton.time = CurrentTime;
    if (type == ButtonPress || type == ButtonRelease) {
      event.xbutton.button = Button1;
      if (type == ButtonRelease) event.xbutton.state = Button1Mask;
    }
    if (type == EnterNotify) {
      event.xcrossing.mode = NotifyNormal;
      event.xcrossing.detail = NotifyNonlinear;
    }
    XSendEvent(display, panel, False, mask, &event);
  };
  send(EnterNotify, EnterWindowMask);
  send(MotionNotify, PointerMotionMask);
  send(ButtonPress, ButtonPressMask);
  send(ButtonRelease, ButtonReleaseMask);
  XFlush(display);
}

Window findPanel(Display* display) {
  Window rootReturn = None, parent = None, found = None;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count);
  for (unsigned i = 0; i < count && found == None; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (std::string(name) == "Kelvanu") found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(ProgramWithoutXtest, SaysOnceThatLettersOnlyGoToTheClipboardAndPutsEachThere) {
  if (run("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
  OwnXServer server({"-extension", "XTEST"});
  DisplayOverride pointAt(server.name());
  Session session;
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_FALSE(XTestQueryExtension(session.display(), &event, &error, &major, &minor));
  KelvanuProcess kelvanu(server.name());
  ASSERT_TRUE(kelvanu.waitForPanel(session)) << kelvanu.output();
  const std::string line =
      "kelvanu: this X display has no XTEST extension: letters cannot be typed here and will "
      "only be put on the clipboard\n";
  EXPECT_NE(kelvanu.output().find(line), std::string::npos) << kelvanu.output();
  EXPECT_EQ(kelvanu.output().find(line), kelvanu.output().rfind(line)) << "said more than once";

  const Window panel = findPanel(session.display());
  ASSERT_NE(panel, static_cast<Window>(None));
  for (int key : {9, 0, 15}) {
    const auto [x, y] = kelvanu.keyCentre(key);
    XWindowAttributes attributes{};
    XGetWindowAttributes(session.display(), panel, &attributes);
    sendClick(session.display(), panel, x - attributes.x, y - attributes.y);
    const std::string letter = kPanelLetters[static_cast<std::size_t>(key)];
    std::string text;
    session.runUntil(
        [&] {
          text = readClipboard();
          return text == letter;
        },
        5s);
    EXPECT_EQ(text, letter);
  }
  EXPECT_EQ(kelvanu.output().find(line), kelvanu.output().rfind(line));
}

}  // namespace

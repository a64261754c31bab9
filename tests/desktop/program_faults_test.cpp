// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program when its desktop misbehaves: the X server going away under it, the
// keymap reset while it runs, a termination signal while letters are being typed.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

namespace {

using namespace desktop_test;

constexpr int kKeyEng = 9;          // ŋ
constexpr int kKeyHookedB = 0;      // Ɓ
constexpr int kKeyEAcute = 15;      // é
constexpr KeySym kEngSym = XK_eng;  // what the program binds for ŋ

class ProgramUnderFaults : public ::testing::Test {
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
    kelvanu_ = std::make_unique<KelvanuProcess>();
    ASSERT_TRUE(kelvanu_->waitForPanel(*session_)) << kelvanu_->output();
  }

  void TearDown() override {
    kelvanu_.reset();
    target_.reset();
    session_.reset();
  }

  Display* display() const { return session_->display(); }

  // Clicks `key` and waits for its letter (and a little longer, for a letter too many).
  std::vector<std::string> clickAndWait(int key) {
    const std::size_t before = target_->keys().size();
    kelvanu_->click(display(), key);
    XFlush(display());
    session_->runUntil([&] { return target_->keys().size() > before; }, 5s);
    session_->runFor(100ms);
    return {target_->keys().begin() + static_cast<std::ptrdiff_t>(before), target_->keys().end()};
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<KelvanuProcess> kelvanu_;
  KeymapDump original_;
};

// The desktop loads a keymap of its own while the program runs (a layout switch, a
// resume): the binding the program made is gone, and the next letters are still right.
class ProgramAfterKeymapReset : public ProgramUnderFaults,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramAfterKeymapReset, BindsAgainAndTypesTheNextLettersRight) {
  ASSERT_EQ(clickAndWait(kKeyEng), std::vector<std::string>{"ŋ"});
  ASSERT_FALSE(keycodesHolding(display(), kEngSym).empty());

  ASSERT_EQ(run(std::string("setxkbmap ") + GetParam()), 0);
  session_->runFor(200ms);
  ASSERT_TRUE(keycodesHolding(display(), kEngSym).empty())
      << "the reset should have dropped the program's binding";
  const KeymapDump reset = dumpKeymap(display());

  EXPECT_EQ(clickAndWait(kKeyEng), std::vector<std::string>{"ŋ"});
  EXPECT_FALSE(keycodesHolding(display(), kEngSym).empty()) << "ŋ was not bound again";
  EXPECT_EQ(clickAndWait(kKeyHookedB), std::vector<std::string>{"Ɓ"});
  EXPECT_EQ(clickAndWait(kKeyEAcute), std::vector<std::string>{"é"});
  EXPECT_EQ(clickAndWait(kKeyEng), std::vector<std::string>{"ŋ"});
  EXPECT_EQ(target_->focusLosses(), 0);

  // At exit the desktop's new keymap is what stays, not the one from before the reset.
  kelvanu_->signal(SIGTERM);
  ASSERT_TRUE(kelvanu_->waitForExit(5s, nullptr));
  EXPECT_EQ(dumpKeymap(display()), reset);
}

std::string layoutName(const ::testing::TestParamInfo<const char*>& info) {
  static const char* const kNames[] = {"Us", "Fr", "UsAndFrInTwoGroups"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProgramAfterKeymapReset,
                         ::testing::Values("us", "fr",
                                           "-layout us,fr -option grp:alt_shift_toggle"),
                         layoutName);

// A termination signal right after a burst of clicks, while the last letters may still
// be on their way: the keymap is put back and the program ends by the signal, having
// typed a prefix of the letters, none wrong. (The panel's letters are bound at start, so
// how many are typed by then depends only on the machine's speed.)
class ProgramStoppedWhileTyping : public ProgramUnderFaults,
                                  public ::testing::WithParamInterface<int> {};

TEST_P(ProgramStoppedWhileTyping, PutsTheKeymapBackAndTypesNothingWrong) {
  const std::vector<int> keys = {0, 3, 9, 12, 20, 23};
  std::vector<std::string> clicked;
  for (int key : keys) {
    kelvanu_->click(display(), key);
    clicked.push_back(kPanelLetters[static_cast<std::size_t>(key)]);
  }
  XFlush(display());
  ASSERT_TRUE(session_->runUntil([&] { return !target_->keys().empty(); }, 5s));
  kelvanu_->signal(GetParam());

  int status = 0;
  ASSERT_TRUE(kelvanu_->waitForExit(5s, &status)) << "the program did not end";
  EXPECT_EQ(status, -1) << "the program should end by the signal, as its default action does";
  session_->runFor(200ms);
  EXPECT_EQ(dumpKeymap(display()), original_);
  const std::vector<std::string>& typed = target_->keys();
  ASSERT_LE(typed.size(), clicked.size());
  for (std::size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(typed[i], clicked[i]) << "letter " << i;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStoppedWhileTyping,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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

TEST(ProgramWithoutServer, EndsWithOneLineAndStatusOneWhenTheServerGoes) {
  OwnXServer server;
  KelvanuProcess kelvanu(server.name());
  {
    // This test's own connection to that server is closed before the server goes.
    DisplayOverride pointAt(server.name());
    Session session;
    ASSERT_TRUE(kelvanu.waitForPanel(session)) << kelvanu.output();
  }
  const std::size_t before = kelvanu.output().size();
  server.kill();

  int status = 0;
  ASSERT_TRUE(kelvanu.waitForExit(5s, &status)) << "the program hung without its server";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(kelvanu.output().substr(before), "kelvanu: lost the connection to the X server\n");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program under a stream of clicks: thousands of clicks over all 24 keys, sent
// through XTest as fast as it takes them, into a focused client. Every letter must arrive,
// in order, none wrong, and the program must not grow meanwhile.
//
// KELVANU_RAPID_CLICKS sets the number of clicks (10,000 unless set).
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

namespace {

using namespace desktop_test;

int clickCount() {
  const char* set = std::getenv("KELVANU_RAPID_CLICKS");
  const int count = set != nullptr ? std::atoi(set) : 10000;
  return count > 0 ? count : 10000;
}

TEST(RapidClicks, EveryLetterArrivesInOrderAndMemoryStaysFlat) {
  ASSERT_TRUE(onOwnServer()) << "This test changes the keymap and the focus: run it through "
                                "tests/desktop/with-xvfb (ctest does).";
  Session session;
  TargetClient target;
  session.watch(&target);
  ASSERT_TRUE(session.runUntil([&] { return target.isReady(); }))
      << "the target client never got the keyboard focus";
  KelvanuProcess kelvanu;
  ASSERT_TRUE(kelvanu.waitForPanel(session)) << kelvanu.output();
  Display* display = session.display();

  // One click on every key first, so that the memory the letters' first use takes (key
  // bindings, glyphs of the pressed looks) is counted in the start.
  std::vector<std::string> expected;
  for (int key = 0; key < 24; ++key) {
    kelvanu.click(display, key);
    expected.push_back(kPanelLetters[static_cast<std::size_t>(key)]);
  }
  XFlush(display);
  ASSERT_TRUE(session.runUntil([&] { return target.keys().size() >= expected.size(); }, 30s))
      << "typed " << target.keys().size() << " of the first " << expected.size();
  session.runFor(500ms);
  const long residentAtStart = kelvanu.residentKb();
  ASSERT_GT(residentAtStart, 0);

  // As fast as the program takes them, with at most kInFlight clicks sent but not yet
  // typed: the program's own memory is what is measured, not the burst that Xlib would
  // queue for it (every event read ahead stays allocated in Xlib's free list).
  constexpr std::size_t kInFlight = 200;
  const int count = clickCount();
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> pick(0, 23);
  auto inFlight = [&] { return expected.size() - std::min(expected.size(), target.keys().size()); };
  for (int sent = 0; sent < count;) {
    while (sent < count && inFlight() < kInFlight) {
      const int key = pick(random);
      kelvanu.click(display, key);
      expected.push_back(kPanelLetters[static_cast<std::size_t>(key)]);
      ++sent;
    }
    XFlush(display);
    if (!session.runUntil([&] { return inFlight() < kInFlight / 2; }, 10s)) break;
  }
  XFlush(display);

  // Letters keep arriving while any are on their way; stop when none has come for 10 s.
  std::size_t seen = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  session.runUntil(
      [&] {
        if (target.keys().size() != seen) {
          seen = target.keys().size();
          lastProgress = std::chrono::steady_clock::now();
        }
        return seen >= expected.size() || std::chrono::steady_clock::now() - lastProgress > 10s;
      },
      600s);
  session.runFor(300ms);

  const std::vector<std::string>& typed = target.keys();
  for (std::size_t i = 0; i < std::min(typed.size(), expected.size()); ++i) {
    ASSERT_EQ(typed[i], expected[i]) << "at letter " << i << " of " << expected.size();
  }
  ASSERT_EQ(typed.size(), expected.size());
  EXPECT_EQ(target.focusLosses(), 0) << "the target lost the keyboard focus";

  session.runFor(1s);
  const long residentAtEnd = kelvanu.residentKb();
  EXPECT_LE(residentAtEnd - residentAtStart, 1024)
      << "resident memory went from " << residentAtStart << " kB to " << residentAtEnd << " kB";
}

}  // namespace

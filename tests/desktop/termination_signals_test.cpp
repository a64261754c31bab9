// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/termination_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "engine/core/event_loop.h"

namespace {

using platform::x11::TerminationSignals;

// Raises termination signals while the test's own SIGTERM handler is installed, and checks that
// TerminationSignals reports them in order from the event loop and gives the earlier handler back
// when destroyed.
volatile sig_atomic_t gEarlierHandlerCalls = 0;
void earlierHandler(int) {
  gEarlierHandlerCalls = gEarlierHandlerCalls + 1;
}

TEST(TerminationSignals, SignalsArriveOnTheLoopInOrderAndTheEarlierHandlersComeBack) {
  engine::EventLoop loop(engine::EventLoop::ClockKind::Virtual);
  std::signal(SIGTERM, &earlierHandler);
  {
    std::vector<int> received;
    TerminationSignals signals([&](int signal) { received.push_back(signal); });
    std::raise(SIGTERM);
    std::raise(SIGINT);
    std::raise(SIGHUP);
    EXPECT_TRUE(received.empty()) << "the report must wait for the loop";
    loop.runUntilIdle();
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    EXPECT_EQ(gEarlierHandlerCalls, 0);
  }
  // The inner scope has ended, so this raise must reach earlierHandler: the count goes from 0 to
  // 1.
  std::raise(SIGTERM);
  EXPECT_EQ(gEarlierHandlerCalls, 1);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

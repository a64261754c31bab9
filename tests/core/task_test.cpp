// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/core/event_loop.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Checks coroutine tasks on an event loop with a virtual clock, so that delays end when a test
// calls advance and no real time is spent waiting. The helper coroutines suspend in delay; the
// tests then move the clock and look at the task's result, at the strings the coroutines wrote, or
// at the log lines captured for errors nobody awaited.
class TaskTest : public ::testing::Test {
 protected:
  EventLoop loop{EventLoop::ClockKind::Virtual};
  DebugLogCapture log;
};

Task<int> answerAfter(Duration wait, std::vector<std::string>& steps) {
  steps.push_back("started");
  co_await delay(wait);
  steps.push_back("resumed");
  co_return 42;
}

// The text is taken by value so that the coroutine frame owns it: a caller's temporary is gone
// before the delay ends.
Task<> failAfter(Duration wait, std::string text) {
  co_await delay(wait);
  throw std::runtime_error(text);
}

TEST_F(TaskTest, RunsEagerlyUntilItsFirstSuspension) {
  std::vector<std::string> steps;
  auto task = answerAfter(10ms, steps);
  EXPECT_EQ(steps, (std::vector<std::string>{"started"}));
  EXPECT_FALSE(task.done());
  loop.advance(10ms);
  EXPECT_TRUE(task.done());
  EXPECT_EQ(std::move(task).result(), 42);
}

TEST_F(TaskTest, AwaitingGivesTheResultAndPropagatesErrors) {
  std::vector<std::string> steps;
  std::string outcome;
  // Kept in a variable because the suspended body reaches its captures through the closure object,
  // which must outlive it.
  auto outer = [&]() -> Task<> {
    int value = co_await answerAfter(5ms, steps);
    outcome = "value " + std::to_string(value);
    try {
      co_await failAfter(5ms, "disk on fire");
    } catch (const std::exception& e) {
      outcome += ", caught " + std::string(e.what());
    }
  };
  spawn(outer());
  loop.advance(10ms);
  EXPECT_EQ(outcome, "value 42, caught disk on fire");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TaskTest, AnErrorNobodyAwaitsIsReportedOnceAndTheLoopGoesOn) {
  spawn(failAfter(5ms, "lost write"));
  spawn(failAfter(0ms, "immediate"));
  loop.advance(5ms);
  // The order follows the due times, 0 ms before 5 ms, although "lost write" was spawned first.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Unhandled asynchronous error: immediate",
                                                   "Unhandled asynchronous error: lost write"}));
}

TEST_F(TaskTest, AnErrorThatIsAwaitedIsNotReported) {
  auto outer = [&]() -> Task<> { co_await failAfter(1ms, "handled upstream"); };
  auto task = outer();
  loop.advance(1ms);
  EXPECT_THROW(std::move(task).result(), std::runtime_error);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TaskTest, CompleterFinishesItsTaskOnceAndABrokenOneFails) {
  Completer<std::string> reply;
  auto task = reply.task();
  reply.complete("first");
  reply.complete("second");
  EXPECT_EQ(std::move(task).result(), "first");

  std::string outcome;
  auto waiter = [&](Task<std::string> pending) -> Task<> {
    try {
      co_await std::move(pending);
    } catch (const BrokenPromise&) {
      outcome = "broken";
    }
  };
  {
    // Destroyed at the end of this scope while the waiter is suspended on its task; the waiter
    // must then see BrokenPromise without the loop being advanced.
    Completer<std::string> dropped;
    spawn(waiter(dropped.task()));
  }
  EXPECT_EQ(outcome, "broken");
}

}  // namespace
}  // namespace engine

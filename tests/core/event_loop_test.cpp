// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopTest, PostedTasksRunInOrderAndNeverInsideTheCaller) {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  std::vector<int> ran;
  loop.post([&] {
    ran.push_back(1);
    loop.post([&] { ran.push_back(3); });
  });
  loop.post([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(loop.runUntilIdle());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(loop.runUntilIdle());
}

TEST(EventLoopTest, IdleTasksWaitForEveryChainOfPostedTasks) {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  std::vector<std::string> ran;
  loop.postWhenIdle([&] { ran.push_back("idle"); });
  loop.post([&] {
    ran.push_back("step 1");
    loop.post([&] {
      ran.push_back("step 2");
      loop.post([&] { ran.push_back("step 3"); });
    });
  });
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"step 1", "step 2", "step 3", "idle"}));
}

TEST(EventLoopTest, TimersFireInDueOrderAsTheVirtualClockAdvances) {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  std::vector<std::string> fired;
  loop.addTimer(30ms, [&] { fired.push_back("30"); });
  loop.addTimer(10ms, [&] {
    fired.push_back("10");
    // A timer added while firing counts from the time it was added.
    loop.addTimer(10ms, [&] { fired.push_back("10+10"); });
  });
  loop.addTimer(10ms, [&] { fired.push_back("10 second"); });
  auto cancelled = loop.addTimer(15ms, [&] { fired.push_back("cancelled"); });
  loop.cancelTimer(cancelled);

  loop.advance(9ms);
  EXPECT_TRUE(fired.empty());
  loop.advance(1ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"10", "10 second"}));
  loop.advance(20ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"10", "10 second", "10+10", "30"}));
  EXPECT_EQ(loop.now().time_since_epoch(), 30ms);
  EXPECT_FALSE(loop.hasPendingTimers());
}

TEST(EventLoopTest, ReadableDescriptorsAreDispatchedUntilUnwatched) {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int reads = 0;
  EventLoop::Id watch = 0;
  watch = loop.watchReadable(fds[0], [&] {
    char c;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    if (++reads == 2) loop.unwatch(watch);
  });
  EXPECT_FALSE(loop.runUntilIdle());
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  loop.runUntilIdle();
  EXPECT_EQ(reads, 2);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A library that reads its descriptor during a request of its own keeps what came along
// in a queue: the loop must look there before it sleeps, or the input waits until the
// descriptor next wakes it, maybe never.
TEST(EventLoopTest, QueuedInputIsHandledBeforeTheLoopSleeps) {
  EventLoop loop{EventLoop::ClockKind::Real};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::string> libraryQueue;
  std::vector<std::string> handled;
  loop.watchReadable(fds[0], [] {});
  EventLoop::Id check = loop.watchQueued([&] {
    if (libraryQueue.empty()) return false;
    for (std::string& item : std::exchange(libraryQueue, {})) handled.push_back(item);
    if (handled.size() == 2) loop.quit();
    return true;
  });
  // Both come in from timers, with nothing ever written to the descriptor.
  loop.addTimer(1ms, [&] { libraryQueue.push_back("first"); });
  loop.addTimer(5ms, [&] { libraryQueue.push_back("second"); });
  bool gaveUp = false;
  loop.addTimer(5s, [&] {
    gaveUp = true;
    loop.quit();
  });
  loop.run();
  EXPECT_FALSE(gaveUp) << "the loop slept with input in the queue";
  EXPECT_EQ(handled, (std::vector<std::string>{"first", "second"}));

  // Unwatched, the check runs no more.
  loop.unwatch(check);
  libraryQueue.push_back("late");
  loop.runUntilIdle();
  EXPECT_EQ(handled.size(), 2u);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A chain of posted work runs on without looking at the descriptors between its steps,
// but one that never ends must not keep input waiting: ready descriptors and queued
// input are still handled while it goes on.
TEST(EventLoopTest, TasksThatKeepPostingNeverStarveDescriptorsOrQueuedInput) {
  EventLoop loop{EventLoop::ClockKind::Real};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  bool readDescriptor = false;
  bool tookQueued = false;
  bool queued = true;
  auto quitWhenBoth = [&] {
    if (readDescriptor && tookQueued) loop.quit();
  };
  loop.watchReadable(fds[0], [&] {
    char byte = 0;
    if (::read(fds[0], &byte, 1) == 1) readDescriptor = true;
    quitWhenBoth();
  });
  loop.watchQueued([&] {
    if (!std::exchange(queued, false)) return false;
    tookQueued = true;
    quitWhenBoth();
    return true;
  });
  std::function<void()> step = [&] { loop.post(step); };
  loop.post(step);
  bool gaveUp = false;
  loop.addTimer(5s, [&] {
    gaveUp = true;
    loop.quit();
  });
  loop.run();
  EXPECT_FALSE(gaveUp) << "input waited behind posted work";
  EXPECT_TRUE(readDescriptor);
  EXPECT_TRUE(tookQueued);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(EventLoopTest, WritableWatchesWaitUntilAFullDescriptorCanTakeMore) {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  // Fill the pipe, as a socket that would block is.
  std::vector<char> chunk(4096, 'x');
  while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
  }
  int calls = 0;
  EventLoop::Id watch = loop.watchWritable(fds[1], [&] {
    ++calls;
    loop.unwatch(watch);
  });
  EXPECT_FALSE(loop.runUntilIdle());
  EXPECT_EQ(calls, 0);
  // The reader drains it: the writer is told once, and no more once it unwatched.
  while (::read(fds[0], chunk.data(), chunk.size()) > 0) {
  }
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(EventLoopTest, RealClockRunReturnsAfterQuit) {
  EventLoop loop;
  int ticks = 0;
  loop.addTimer(1ms, [&] {
    ++ticks;
    loop.addTimer(1ms, [&] {
      ++ticks;
      loop.quit();
    });
  });
  loop.run();
  EXPECT_EQ(ticks, 2);
}

TEST(EventLoopTest, TheFirstLoopIsTheProcessLoopAndThePlatformRunLoop) {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  EXPECT_EQ(&EventLoop::current(), &loop);
  EXPECT_EQ(&platform::runLoop(), &loop);
  EventLoop second{EventLoop::ClockKind::Virtual};
  EXPECT_EQ(&EventLoop::current(), &loop);
}

}  // namespace
}  // namespace engine

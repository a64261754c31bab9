// SPDX-License-Identifier: GPL-3.0-or-later
// The event loop that runs everything on the main thread: posted tasks in order,
// timers, file-descriptor watches, all on one clock.
//
// The first loop created becomes the process's loop (`EventLoop::current()`) and is
// installed as the platform's run loop; a program that creates none gets a real-time
// one on first use. A loop on the virtual clock never sleeps: time moves only when a
// test calls `advance`, which runs each timer that falls due, in order.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/task.h"
#include "platform/run_loop.h"

namespace engine {

using platform::Duration;
using platform::TimePoint;

class EventLoop final : public platform::RunLoop {
 public:
  enum class ClockKind { Real, Virtual };

  explicit EventLoop(ClockKind clock = ClockKind::Real);
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The process's loop, created on the real clock if none exists yet.
  static EventLoop& current();

  void post(std::function<void()> task) override;
  // Runs `task` once no posted task is waiting: after the work already queued and all
  // that this work posts in turn. For work that should not delay a chain of posted steps
  // under way, like drawing a frame while a click is being typed.
  void postWhenIdle(std::function<void()> task);
  Id addTimer(Duration delay, std::function<void()> fire) override;
  void cancelTimer(Id timer) override;
  Id watchReadable(int fd, std::function<void()> onReadable) override;
  Id watchWritable(int fd, std::function<void()> onWritable) override;
  Id watchQueued(std::function<bool()> check) override;
  void unwatch(Id watch) override;
  TimePoint now() const override;
  void run() override;
  void quit() override;

  // Runs every posted task, due timer and ready descriptor, without waiting, until
  // none is left. Returns whether anything ran.
  bool runUntilIdle();

  // Virtual clock only: moves time forward by `step`, firing each timer as its time
  // comes, and running what it posts, before the next one.
  void advance(Duration step);

  bool isVirtual() const { return clock_ == ClockKind::Virtual; }
  bool hasPendingTimers() const { return !timers_.empty(); }

 private:
  struct Timer {
    Id id;
    std::function<void()> fire;
  };
  struct Watch {
    int fd;
    short events;
    std::function<void()> onReady;
  };

  bool runPosted();
  // Runs the idle tasks if nothing is posted; returns whether any ran.
  bool runIdleIfQuiet();
  bool fireDueTimers();
  // Runs the queue checks; returns whether any found work.
  bool runQueueChecks();
  // Polls the watched descriptors for up to `timeoutMs` (-1: no limit).
  bool pollDescriptors(int timeoutMs);

  ClockKind clock_;
  TimePoint virtualNow_{};
  Id nextId_ = 1;
  bool quitRequested_ = false;
  std::deque<std::function<void()>> posted_;
  std::vector<std::function<void()>> idle_;
  std::multimap<TimePoint, Timer> timers_;
  std::map<Id, Watch> watches_;
  std::map<Id, std::function<bool()>> queueChecks_;
};

// A task that completes `delay` from now on the current loop.
Task<> delay(Duration delay);

}  // namespace engine

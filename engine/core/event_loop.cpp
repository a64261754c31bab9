// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/event_loop.h"

#include <poll.h>

#include <cassert>
#include <cerrno>
#include <memory>

namespace engine {
namespace {

EventLoop* processLoop = nullptr;

platform::RunLoop& provideProcessLoop() {
  return EventLoop::current();
}

// A program that never makes a loop itself still gets one when the platform first asks.
[[maybe_unused]] const bool providesRunLoop =
    (platform::setRunLoopProvider(provideProcessLoop), true);

// How many rounds of posted work may follow each other before the descriptors and the
// queue checks are looked at.
constexpr int kChainedRounds = 8;

int millisecondsUntil(TimePoint due, TimePoint now) {
  if (due <= now) return 0;
  // Rounded up, so a wake-up never comes before the timer is due.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

}  // namespace

EventLoop::EventLoop(ClockKind clock) : clock_(clock) {
  if (!processLoop) {
    processLoop = this;
    platform::setRunLoop(this);
  }
}

EventLoop::~EventLoop() {
  if (processLoop == this) {
    processLoop = nullptr;
    platform::setRunLoop(nullptr);
  }
}

EventLoop& EventLoop::current() {
  if (!processLoop) {
    // Lives for the rest of the process, like the main thread it runs on; it installs
    // itself as the process's loop.
    static std::unique_ptr<EventLoop> fallback;
    fallback = std::make_unique<EventLoop>(ClockKind::Real);
  }
  return *processLoop;
}

void EventLoop::post(std::function<void()> task) {
  posted_.push_back(std::move(task));
}

void EventLoop::postWhenIdle(std::function<void()> task) {
  idle_.push_back(std::move(task));
}

bool EventLoop::runIdleIfQuiet() {
  if (!posted_.empty() || idle_.empty()) return false;
  for (auto& task : std::exchange(idle_, {})) task();
  return true;
}

EventLoop::Id EventLoop::addTimer(Duration delay, std::function<void()> fire) {
  Id id = nextId_++;
  timers_.emplace(now() + delay, Timer{id, std::move(fire)});
  return id;
}

void EventLoop::cancelTimer(Id timer) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.id == timer) {
      timers_.erase(it);
      return;
    }
  }
}

EventLoop::Id EventLoop::watchReadable(int fd, std::function<void()> onReadable) {
  Id id = nextId_++;
  watches_.emplace(id, Watch{fd, POLLIN, std::move(onReadable)});
  return id;
}

EventLoop::Id EventLoop::watchWritable(int fd, std::function<void()> onWritable) {
  Id id = nextId_++;
  watches_.emplace(id, Watch{fd, POLLOUT, std::move(onWritable)});
  return id;
}

EventLoop::Id EventLoop::watchQueued(std::function<bool()> check) {
  Id id = nextId_++;
  queueChecks_.emplace(id, std::move(check));
  return id;
}

void EventLoop::unwatch(Id watch) {
  watches_.erase(watch);
  queueChecks_.erase(watch);
}

bool EventLoop::runQueueChecks() {
  bool found = false;
  // A check may remove itself, or others.
  for (auto it = queueChecks_.begin(); it != queueChecks_.end();) {
    const Id id = it->first;
    auto check = it->second;
    found |= check();
    it = queueChecks_.upper_bound(id);
  }
  return found;
}

TimePoint EventLoop::now() const {
  return clock_ == ClockKind::Virtual ? virtualNow_ : platform::Clock::now();
}

bool EventLoop::runPosted() {
  // Only what was posted before this round runs in it, so a task that keeps posting
  // cannot starve timers and descriptors.
  size_t count = posted_.size();
  for (size_t i = 0; i < count && !posted_.empty(); ++i) {
    auto task = std::move(posted_.front());
    posted_.pop_front();
    task();
  }
  return count > 0;
}

bool EventLoop::fireDueTimers() {
  bool fired = false;
  const TimePoint due = now();
  while (!timers_.empty() && timers_.begin()->first <= due) {
    auto timer = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    timer.fire();
    fired = true;
  }
  return fired;
}

bool EventLoop::pollDescriptors(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<Id> ids;
  fds.reserve(watches_.size());
  for (const auto& [id, watch] : watches_) {
    fds.push_back({watch.fd, watch.events, 0});
    ids.push_back(id);
  }
  if (fds.empty()) {
    if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    return false;
  }
  int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  if (ready <= 0) return false;
  bool ran = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
    // A callback may have removed this watch, or others.
    auto it = watches_.find(ids[i]);
    if (it == watches_.end()) continue;
    auto onReady = it->second.onReady;
    onReady();
    ran = true;
  }
  return ran;
}

bool EventLoop::runUntilIdle() {
  bool ranAny = false;
  for (;;) {
    bool ran = runPosted();
    ran |= fireDueTimers();
    ran |= pollDescriptors(0);
    ran |= runQueueChecks();
    if (!ran) ran = runIdleIfQuiet();
    if (!ran) return ranAny;
    ranAny = true;
  }
}

void EventLoop::advance(Duration step) {
  assert(isVirtual() && "advance() moves the virtual clock; this loop runs on the real one");
  const TimePoint target = virtualNow_ + step;
  runUntilIdle();
  while (!timers_.empty() && timers_.begin()->first <= target) {
    virtualNow_ = std::max(virtualNow_, timers_.begin()->first);
    runUntilIdle();
  }
  virtualNow_ = target;
  runUntilIdle();
}

void EventLoop::run() {
  quitRequested_ = false;
  if (isVirtual()) {
    runUntilIdle();
    return;
  }
  // Rounds in a row that ran posted work without looking at the descriptors.
  int chainedRounds = 0;
  while (!quitRequested_) {
    runPosted();
    if (quitRequested_) break;
    fireDueTimers();
    if (quitRequested_) break;
    runIdleIfQuiet();
    if (quitRequested_) break;
    // The steps of a chain of posted work (a click's clipboard write, its message to the
    // host and the reply, the keystroke) follow each other without a look at the
    // descriptors in between, which would cost system calls that find nothing; after a
    // few rounds the descriptors get their turn, so input is never kept waiting long.
    if (!posted_.empty() && ++chainedRounds < kChainedRounds) continue;
    chainedRounds = 0;
    // Queued input was handled instead of waiting; descriptors are still looked at.
    const bool queued = runQueueChecks();
    int timeout = -1;
    if (queued || !posted_.empty() || !idle_.empty()) {
      timeout = 0;
    } else if (!timers_.empty()) {
      timeout = millisecondsUntil(timers_.begin()->first, now());
    }
    pollDescriptors(timeout);
  }
}

void EventLoop::quit() {
  quitRequested_ = true;
}

Task<> delay(Duration delay) {
  Completer<> done;
  EventLoop::current().addTimer(delay, [done]() mutable { done.complete(); });
  co_await done.task();
}

}  // namespace engine

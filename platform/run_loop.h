// SPDX-License-Identifier: GPL-3.0-or-later
// The loop that the window system's events and the program's own work run on.
//
// The platform never owns a loop of its own: the engine's event loop implements this
// interface and installs itself with `setRunLoop` when it is created, so a backend only
// ever talks to `runLoop()`. Everything runs on the one thread that runs the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

class RunLoop {
 public:
  using Id = std::uint64_t;

  virtual ~RunLoop() = default;

  // Runs `task` after every task posted before it, never inside the caller.
  virtual void post(std::function<void()> task) = 0;
  // Runs `fire` once, `delay` from now. Timers due at the same time fire in the order
  // they were added.
  virtual Id addTimer(Duration delay, std::function<void()> fire) = 0;
  virtual void cancelTimer(Id timer) = 0;
  // Calls `onReadable` each time `fd` has data to read, until `unwatch`.
  virtual Id watchReadable(int fd, std::function<void()> onReadable) = 0;
  // Calls `onWritable` each time `fd` can take more data (or has failed), until `unwatch`:
  // for output that a non-blocking write could not finish.
  virtual Id watchWritable(int fd, std::function<void()> onWritable) = 0;
  // Calls `check` each time before the loop would wait, until `unwatch`: for input that
  // a library has already read off its descriptor into a queue of its own (Xlib does,
  // during any round trip), which no poll will report. `check` handles that input and
  // returns whether it found any; the loop then looks at its work again before waiting.
  virtual Id watchQueued(std::function<bool()> check) = 0;
  virtual void unwatch(Id watch) = 0;

  // The loop's time: the real monotonic clock, or a virtual one that tests move.
  virtual TimePoint now() const = 0;

  // Runs until `quit`. On a virtual clock nothing can fall due without the test
  // moving time, so it returns as soon as nothing is left to run now.
  virtual void run() = 0;
  virtual void quit() = 0;
};

// The process's loop: the one installed, else the one the provider makes. Asserts when
// there is neither.
RunLoop& runLoop();
bool hasRunLoop();
// Installs `loop` as the process's loop (nullptr removes it).
void setRunLoop(RunLoop* loop);
// Names what makes the process's loop on first use, when none was installed: a program
// that never creates a loop itself gets one from the engine.
void setRunLoopProvider(RunLoop& (*provider)());

}  // namespace platform

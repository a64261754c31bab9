// SPDX-License-Identifier: GPL-3.0-or-later
// Turns SIGINT, SIGTERM and SIGHUP into a call on the run loop, so that the program can
// put the keymap back and hand the clipboard over before it ends.
//
// Promise: the signal handler only writes the signal's number to a pipe, which is all
// a handler may safely do; `onSignal` runs later, on the loop, with that number. It is
// up to `onSignal` to end the program. One instance at a time; destroying it puts the
// handlers that were there before back.
#pragma once

#include <csignal>
#include <functional>

#include "platform/run_loop.h"

namespace platform::x11 {

class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void drain();

  std::function<void(int)> onSignal_;
  int readFd_ = -1;
  int writeFd_ = -1;
  RunLoop::Id watch_ = 0;
  struct sigaction previous_[3] = {};
};

}  // namespace platform::x11

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

namespace platform::x11 {
namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gWriteFd = -1;

void onSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe means plenty of reports are already waiting: dropping this one is fine.
  [[maybe_unused]] ssize_t written = write(gWriteFd, &number, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)) {
  assert(gWriteFd == -1 && "only one TerminationSignals may exist at a time");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  gWriteFd = writeFd_;
  watch_ = runLoop().watchReadable(readFd_, [this] { drain(); });

  struct sigaction action = {};
  action.sa_handler = &x11::onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals() {
  if (readFd_ < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  gWriteFd = -1;
  if (hasRunLoop()) runLoop().unwatch(watch_);
  close(readFd_);
  close(writeFd_);
}

void TerminationSignals::drain() {
  unsigned char numbers[64];
  ssize_t n;
  while ((n = read(readFd_, numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < n; ++i) onSignal_(numbers[i]);
  }
}

}  // namespace platform::x11

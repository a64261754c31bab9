// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop tests share: a connection to the virtual X server, an event loop on
// the real clock, the target client that receives typed keys, and a way to wait for
// something to happen while every event is dispatched.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/event_loop.h"

namespace desktop_test {

using namespace std::chrono_literals;

// kelvanu-target beside this test program where a copy of both runs elsewhere (see
// with-sway-xwayland), otherwise the one in the build tree.
std::string targetClientProgram();

// The kelvanu-target program (or another client that writes the same lines, such as
// toolkit_target.py), started as a child; its output is read without blocking.
class TargetClient {
 public:
  TargetClient() : TargetClient({targetClientProgram()}) {}
  explicit TargetClient(const std::vector<std::string>& argv);
  ~TargetClient();
  TargetClient(const TargetClient&) = delete;
  TargetClient& operator=(const TargetClient&) = delete;

  int outputFd() const { return outputFd_; }
  // Reads what the client wrote so far.
  void readAvailable();
  bool isReady() const { return ready_; }
  // The decoded text of each key press, in order.
  const std::vector<std::string>& keys() const { return keys_; }
  int focusLosses() const { return focusLosses_; }
  void clearKeys() { keys_.clear(); }

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  std::string partial_;
  bool ready_ = false;
  std::vector<std::string> keys_;
  int focusLosses_ = 0;
};

// Another program, started as a child with its standard output captured; read without
// blocking, so that the loop can serve it meanwhile.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads its output; true once it has exited (its output all read).
  bool finished();
  int exitStatus() const { return exitStatus_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  int exitStatus_ = -1;
  std::string output_;
};

// One connection and one loop; `handlers` get every event of the connection in turn
// until one takes it.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Display* display() const { return display_; }
  engine::EventLoop& loop() { return loop_; }
  void addHandler(std::function<bool(const XEvent&)> handler) {
    handlers_.push_back(std::move(handler));
  }
  void watch(TargetClient* target) { target_ = target; }

  // Dispatches events, runs the loop and reads the target's output until `done` holds
  // or `timeout` passes. Returns whether `done` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms);
  // Runs for `duration` (for letting events settle when nothing can be waited for).
  void runFor(std::chrono::milliseconds duration);

  void dispatchPending();

 private:
  Display* display_ = nullptr;
  engine::EventLoop loop_{engine::EventLoop::ClockKind::Real};
  std::vector<std::function<bool(const XEvent&)>> handlers_;
  TargetClient* target_ = nullptr;
};

// The whole core keyboard mapping, for comparing before and after.
struct KeymapDump {
  int width = 0;
  std::vector<KeySym> syms;
  bool operator==(const KeymapDump&) const = default;
};
KeymapDump dumpKeymap(Display* display);
std::vector<KeySym> symsOf(Display* display, KeyCode code);
// The keycodes that produce `sym` on their first level.
std::vector<KeyCode> keycodesHolding(Display* display, KeySym sym);

// Whether the tests run on a server of their own (tests/desktop/with-xvfb), where
// changing the keymap and the focus harms no one.
bool onOwnServer();

// Runs a shell command; returns its exit status.
int run(const std::string& command);

// UTF-8 <-> UTF-16 for the tests' own strings.
std::u16string utf16(const std::string& utf8);
std::vector<std::string> characters(const std::string& utf8);

// Expects the typed texts to be `expected`, one by one, so that a failure says where the
// sequence went wrong.
void expectSameSequence(const std::vector<std::string>& typed,
                        const std::vector<std::string>& expected);

}  // namespace desktop_test

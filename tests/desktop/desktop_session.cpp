// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "tests/desktop/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// Lets a desktop test wait for other programs from a single thread. Children write into pipes that
// are read without blocking, and the session's wait loop takes turns between X events, the target
// client's output and the engine's loop before it checks the caller's condition, so a child can be
// served while the test waits for it. The remaining helpers read the keymap, run shell commands
// and split UTF-8 text for comparing what was typed.
extern char** environ;

namespace desktop_test {

std::string targetClientProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path built = KELVANU_TARGET_CLIENT;
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / built.filename();
    if (std::filesystem::exists(beside, error)) return beside.string();
  }
  return built.string();
}

TargetClient::TargetClient(const std::vector<std::string>& argv) {
  int fds[2];
  // Both ends close on exec, but the copy that dup2 makes on the child's standard output does not
  // inherit that flag, so the child keeps just that one.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (error != 0) {
    // The destructor does not run when a constructor throws, so the read end must be closed here.
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  outputFd_ = fds[0];
  fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
}

TargetClient::~TargetClient() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (outputFd_ >= 0) close(outputFd_);
}

// A read can end in the middle of a line, so the unfinished rest stays in partial_ for the next
// call: "ready\nkey:" followed by "a\n" first sets ready_ and then adds the key "a".
void TargetClient::readAvailable() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(outputFd_, buffer, sizeof buffer)) > 0) {
    partial_.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t newline;
  while ((newline = partial_.find('\n')) != std::string::npos) {
    std::string line = partial_.substr(0, newline);
    partial_.erase(0, newline + 1);
    if (line == "ready") {
      ready_ = true;
    } else if (line == "focus-out") {
      ++focusLosses_;
    } else if (line.rfind("key:", 0) == 0) {
      keys_.push_back(line.substr(4));
    }
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Searches PATH, so a bare name such as "xclip" works; TargetClient's posix_spawn takes its
  // first argument as a path.
  int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The pipe reports its end only when every write end is closed, this process's own included, and
  // finished() depends on that.
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  outputFd_ = fds[0];
  fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  // finished() sets pid_ to -1 once it has reaped the child, so no signal goes to a number the
  // system may have given to another process.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (outputFd_ >= 0) close(outputFd_);
}

// True needs both a reaped child and a read that returned 0, the end of the pipe. If the child
// exits just after a read found the pipe empty (n is -1), this call returns false and the next one
// collects the remaining output.
bool ChildProcess::finished() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(outputFd_, buffer, sizeof buffer)) > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  if (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A child ended by a signal has no exit status and is reported as -1.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  // Output written just before exiting is still in the pipe: read it before saying so.
  if (pid_ <= 0 && n == 0) return true;
  return false;
}

Session::Session() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
}

Session::~Session() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void Session::dispatchPending() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    for (auto& handler : handlers_) {
      if (handler(event)) break;
    }
  }
}

bool Session::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    dispatchPending();
    if (target_ != nullptr) target_->readAvailable();
    loop_.runUntilIdle();
    // The loop's work may have made Xlib read events into its own queue, where poll on the socket
    // cannot see them, so they are dispatched before sleeping.
    dispatchPending();
    // Checked before the deadline, so even a timeout of zero gets one full round and a condition
    // met at the last moment counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // poll skips a negative descriptor, so no separate case is needed without a target.
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0},
                     {target_ != nullptr ? target_->outputFd() : -1, POLLIN, 0}};
    // Short, so that loop timers fire close to their time.
    poll(fds, 2, 2);
  }
}

void Session::runFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  // The passing of time is the condition itself; the extra second keeps the timeout from cutting
  // the wait short.
  runUntil([&] { return std::chrono::steady_clock::now() >= until; }, duration + 1000ms);
}

KeymapDump dumpKeymap(Display* display) {
  int min = 0, max = 0;
  XDisplayKeycodes(display, &min, &max);
  KeymapDump dump;
  KeySym* syms =
      XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &dump.width);
  dump.syms.assign(syms, syms + static_cast<std::size_t>(max - min + 1) * dump.width);
  XFree(syms);
  return dump;
}

std::vector<KeySym> symsOf(Display* display, KeyCode code) {
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display, code, 1, &width);
  std::vector<KeySym> result(syms, syms + width);
  XFree(syms);
  return result;
}

std::vector<KeyCode> keycodesHolding(Display* display, KeySym sym) {
  const KeymapDump dump = dumpKeymap(display);
  int min = 0, max = 0;
  XDisplayKeycodes(display, &min, &max);
  std::vector<KeyCode> found;
  for (int code = min; code <= max; ++code) {
    // Each keycode has a row of width keysyms, and only its first column is compared. With min 8
    // and width 7, keycode 38 starts at index 30 * 7 = 210.
    if (dump.syms[static_cast<std::size_t>((code - min) * dump.width)] == sym) {
      found.push_back(static_cast<KeyCode>(code));
    }
  }
  return found;
}

bool onOwnServer() {
  const char* flag = std::getenv("KELVANU_XVFB");
  return flag != nullptr && std::string(flag) == "1" && std::getenv("DISPLAY") != nullptr;
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // -1 also covers a shell that could not be started or was killed; a command the shell cannot
  // find gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> characters(const std::string& utf8) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone decides the length, so the input must be valid UTF-8: "Ŋ" is 0xc5 0x8a,
    // and 0xc5 lies below 0xe0, which gives 2.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    result.push_back(utf8.substr(i, length));
    i += length;
  }
  return result;
}

std::u16string utf16(const std::string& utf8) {
  std::u16string result;
  for (const std::string& ch : characters(utf8)) {
    const auto* p = reinterpret_cast<const unsigned char*>(ch.data());
    char32_t c;
    switch (ch.size()) {
      case 1:
        c = p[0];
        break;
      case 2:
        c = ((p[0] & 0x1fu) << 6) | (p[1] & 0x3fu);
        break;
      case 3:
        c = ((p[0] & 0x0fu) << 12) | ((p[1] & 0x3fu) << 6) | (p[2] & 0x3fu);
        break;
      default:
        c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3fu) << 12) | ((p[2] & 0x3fu) << 6) |
            (p[3] & 0x3fu);
        break;
    }
    if (c >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xf600, whose
      // upper bits 0x3d give 0xd83d and whose lower ten bits 0x200 give 0xde00.
      result.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
      result.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
    } else {
      result.push_back(static_cast<char16_t>(c));
    }
  }
  return result;
}

void expectSameSequence(const std::vector<std::string>& typed,
                        const std::vector<std::string>& expected) {
  // The shared length is compared before the sizes, so a lost letter is reported where it is
  // missing: "a", "c" against "a", "b", "c" fails at text 1.
  for (std::size_t i = 0; i < std::min(typed.size(), expected.size()); ++i) {
    ASSERT_EQ(typed[i], expected[i]) << "at text " << i;
  }
  ASSERT_EQ(typed.size(), expected.size());
}

}  // namespace desktop_test

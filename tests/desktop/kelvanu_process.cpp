// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/desktop/kelvanu_process.h"

#include "tests/desktop/program_prefix.h"

#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts the program under test or a private Xvfb as a child process, follows it through a pipe
// and makes sure it is reaped. Both classes go through the same pair of helpers, one to spawn with
// redirected descriptors and one to end and wait. A pid_ of -1 means there is no child left to
// signal or wait for, and whatever reaps the child early must set it. Clicks depend on a stored
// panel origin, so the panel has to be found, or its origin set, before a key is clicked.
extern char** environ;

namespace desktop_test {
namespace {

// Returns the pid of a child that the caller must reap. A negative outputFd sends the output to
// /dev/null, and a negative extraFd passes nothing on descriptor 3.
pid_t spawnWithOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      int outputFd, int extraFd) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& add : env) {
    // The '=' is kept in the prefix, so replacing DISPLAY= leaves a longer name such as DISPLAYS=
    // alone. Each entry of env must therefore contain one.
    const std::string name = add.substr(0, add.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(add);
  }
  // These arrays point into the strings of environment and argCopy, which must not change or go
  // away before the spawn.
  std::vector<char*> envp, args;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    // The pipe ends are close-on-exec, but the copies made by dup2 are not, so the child keeps
    // just these.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error instead of setting errno. The throw comes after the destroy so
  // that the actions are freed either way.
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Allows 500 waits of 10 ms, about 5 seconds, for a normal end before SIGKILL. The guard matters:
// kill() with -1 would signal every process the user may signal, and with 0 the test's own group.
void endChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

const std::vector<std::string> kPanelLetters = characters("ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ");

KelvanuProcess::KelvanuProcess(std::optional<std::string> display) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env;
  if (display) env.push_back("DISPLAY=" + *display);
  try {
    pid_ = spawnWithOutput(withProgramPrefix(KELVANU_PROGRAM), env, fds[1], -1);
  } catch (...) {
    // A constructor that throws gets no destructor call, so both ends are closed here.
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // While the parent held a write end, the pipe would never report end of file.
  close(fds[1]);
  outputFd_ = fds[0];
  // Lets output() take what is there and return, instead of blocking while the program is quiet.
  fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
}

KelvanuProcess::~KelvanuProcess() {
  endChild(pid_);
  if (outputFd_ >= 0) close(outputFd_);
}

bool KelvanuProcess::waitForPanel(Session& session, std::chrono::milliseconds timeout) {
  Display* display = session.display();
  auto find = [&]() -> bool {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
      return false;
    }
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name != nullptr) {
        found = std::string(name) == "Kelvanu" &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.width == kPanel.width &&
                attributes.height == kPanel.height;
        XFree(name);
      }
      if (found) {
        left_ = attributes.x;
        top_ = attributes.y;
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  };
  // The panel settles its size and place right after it maps: look until it holds still.
  if (!session.runUntil(find, timeout)) return false;
  // The first match may still carry a passing position; the second find() stores the settled one
  // and returns false if the panel has gone or changed size.
  session.runFor(300ms);
  return find();
}

// Uses the origin as last stored; a panel that has moved since has to be located again.
std::pair<int, int> KelvanuProcess::keyCentre(int index) const {
  const engine::Point centre = app::keyCentre(index);
  return {left_ + static_cast<int>(std::lround(centre.x)),
          top_ + static_cast<int>(std::lround(centre.y))};
}

void KelvanuProcess::click(Display* display, int index) const {
  const auto [x, y] = keyCentre(index);
  // The three requests are only queued in Xlib's buffer; they reach the server when the caller
  // next flushes or serves the display.
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
}

const std::string& KelvanuProcess::output() {
  char buffer[4096];
  ssize_t n;
  // Stops at 0, end of file, and at -1, which includes a pipe that is empty for now. The text
  // gathers over calls.
  while ((n = read(outputFd_, buffer, sizeof buffer)) > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  return output_;
}

bool KelvanuProcess::waitForExit(std::chrono::milliseconds timeout, int* status) {
  // Already reaped: true again, but status is left as the caller set it.
  if (pid_ <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // Once reaped, the number may be given to another process, which the destructor must not
      // signal.
      pid_ = -1;
      if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      output();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Reading during the wait keeps the pipe from filling; a program blocked on a write could
    // never exit.
    output();
    usleep(5000);
  }
}

void KelvanuProcess::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

long KelvanuProcess::residentKb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmRSS:" is 6 characters long and strtol skips the blanks after it, so "VmRSS:   5120 kB"
    // gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

OwnXServer::OwnXServer(const std::vector<std::string>& extraArguments) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // With -displayfd Xvfb picks a free display itself and writes its number to descriptor 3, where
  // spawnWithOutput puts the pipe. -noreset keeps the server's state when its last client leaves.
  std::vector<std::string> argv = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                                   "1280x800x24", "-nolisten",  "tcp", "-noreset"};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  try {
    pid_ = spawnWithOutput(argv, {}, -1, fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // With this end closed, an Xvfb that dies early ends the read loop with end of file.
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  // Read a byte at a time up to the newline, waiting at most 10 seconds for each: "99" and a
  // newline become ":99".
  std::string number;
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

OwnXServer::~OwnXServer() {
  endChild(pid_);
}

void OwnXServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Tells the destructor that there is nothing left to end.
  pid_ = -1;
}

}  // namespace desktop_test

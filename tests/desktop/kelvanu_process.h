// SPDX-License-Identifier: GPL-3.0-or-later
// The Kelvanu program as the desktop tests run it: started from the build's bundle as a
// child process on the test's X server (or on a server of the test's own), its panel found
// on screen, its keys clicked with XTest, its memory read from /proc.
//
// Promise: the destructor ends the program (SIGTERM, then SIGKILL after a bound) and waits
// for it, so no test leaves one behind.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "ui/panel_geometry.h"

namespace desktop_test {

// The 24 letters of the panel, row after row.
extern const std::vector<std::string> kPanelLetters;

// The panel's two sizes in whole pixels at scale 1; where its keys and buttons are is
// app::keyCentre and the like (ui/panel_geometry.h).
struct PanelPixels {
  int width, height;
};
inline constexpr PanelPixels kPanel{static_cast<int>(app::kKeyboardSize.width),
                                    static_cast<int>(app::kKeyboardSize.height)};
inline constexpr PanelPixels kHelp{static_cast<int>(app::kHelpSize.width),
                                   static_cast<int>(app::kHelpSize.height)};

class KelvanuProcess {
 public:
  // Starts the program; `display` overrides DISPLAY (a server the test started itself).
  explicit KelvanuProcess(std::optional<std::string> display = std::nullopt);
  ~KelvanuProcess();
  KelvanuProcess(const KelvanuProcess&) = delete;
  KelvanuProcess& operator=(const KelvanuProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits (serving `session`) until the panel is mapped at its size, kPanel, and
  // remembers where it is. False when it did not show within `timeout`.
  bool waitForPanel(Session& session, std::chrono::milliseconds timeout = 10000ms);
  // Where the panel is, for a test that found it itself (inside a window manager's
  // frame, where waitForPanel does not look).
  void setPanelOrigin(int left, int top) {
    left_ = left;
    top_ = top;
  }
  // The root position of the centre of key `index` (0-23, row after row).
  std::pair<int, int> keyCentre(int index) const;

  // Sends a whole click on key `index` (move, press, release) without waiting.
  void click(Display* display, int index) const;

  // Reads what the program wrote (standard output and error together) so far.
  const std::string& output();
  // Whether it has exited, after waiting up to `timeout`; its exit status in `status`
  // (-1 when a signal ended it).
  bool waitForExit(std::chrono::milliseconds timeout, int* status);
  // Sends `signal` to it.
  void signal(int number) const;

  // Resident memory in kB, from /proc; 0 when it cannot be read.
  long residentKb() const;

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  std::string output_;
  int left_ = 0;
  int top_ = 0;
};

// A private X server (Xvfb) that a test can take away; ended with the object.
class OwnXServer {
 public:
  // `extraArguments` go to Xvfb after the usual ones ("-extension", "XTEST" leaves it out).
  explicit OwnXServer(const std::vector<std::string>& extraArguments = {});
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  const std::string& name() const { return name_; }
  // Kills the server now (SIGKILL: gone at once, as when it crashes).
  void kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace desktop_test

// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland desktop of a test's own: a headless sway with a private runtime folder, the
// programs the test runs on it, a virtual pointer that clicks through the compositor, and
// screenshots of what the output shows.
//
// sway refuses to run as root, so when the tests run as root (as in CI) the compositor and
// every client run as the unprivileged user 65534; otherwise as the user running the test.
// Files those programs need (the program's bundle, helper scripts) are copied into the
// desktop's own folder, which that user can read wherever the build tree lives.
//
// Promise: the destructor ends the compositor (SIGTERM, then SIGKILL after a bound) and
// removes its folder; each UserProcess ends its program likewise, so a test leaves nothing
// running. Every wait has a bound and reads state again and again, never sleeps blindly.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop_test {

using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};

// What the output showed, as 8-bit RGB.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // 0xRRGGBB.
  std::uint32_t pixel(int x, int y) const;
  bool valid() const { return width > 0 && height > 0; }
  // Writes it as a binary PPM, for looking at it.
  bool save(const std::filesystem::path& path) const;
};

// The smallest rectangle holding every pixel where `shot` differs from `before`, leaving out
// the pixels inside `ignore`.
Rect changedArea(const Screenshot& before, const Screenshot& shot,
                 const std::vector<Rect>& ignore = {});
// The same for the largest of the changed places that no unchanged band of a few pixels
// separates from each other: the window that just appeared, leaving out what another
// window redrew elsewhere meanwhile (a caret blinking, a page drawn again).
Rect largestChangedArea(const Screenshot& before, const Screenshot& shot,
                        const std::vector<Rect>& ignore = {});

class WaylandDesktop;

// A program run on the desktop as its user, with its environment; standard output and
// error are read without blocking, standard input is a pipe when asked for.
class UserProcess {
 public:
  enum class Input { None, Pipe };
  UserProcess(const WaylandDesktop& desktop, const std::vector<std::string>& argv,
              const std::vector<std::string>& extraEnv = {}, Input input = Input::None);
  ~UserProcess();
  UserProcess(const UserProcess&) = delete;
  UserProcess& operator=(const UserProcess&) = delete;

  pid_t pid() const { return pid_; }
  // What it wrote so far to standard output, and to standard error.
  const std::string& output();
  const std::string& errors();
  // The complete lines of standard output not taken yet.
  std::vector<std::string> takeLines();
  // Writes to its standard input; false when it is closed.
  bool write(const std::string& text);
  void closeInput();
  // Whether it has ended (without waiting); its status then in exitStatus(), -1 when a
  // signal ended it.
  bool exited();
  bool waitForExit(std::chrono::milliseconds timeout);
  int exitStatus() const { return exitStatus_; }
  void signal(int number) const;

 private:
  void readAll();

  pid_t pid_ = -1;
  int inFd_ = -1, outFd_ = -1, errFd_ = -1;
  std::string output_, errors_;
  std::size_t taken_ = 0;
  int exitStatus_ = -1;
};

struct WaylandDesktopOptions {
  int width = 1280;
  int height = 800;
  // The output's scale; sway accepts fractions.
  double scale = 1;
  // Also an X server (XWayland) for X11 programs; its name is xDisplay().
  bool xwayland = false;
};

class WaylandDesktop {
 public:
  // Why no desktop can be started here (sway is not installed), or nothing.
  static std::optional<std::string> unavailable();

  // Starts sway and waits until it takes clients; throws when it does not within 10 s.
  explicit WaylandDesktop(WaylandDesktopOptions options = {});
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  const WaylandDesktopOptions& options() const { return options_; }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  // The XWayland display (":N"), empty without XWayland.
  const std::string& xDisplay() const { return xDisplay_; }
  // A folder the desktop's user may write in and the test may read.
  const std::filesystem::path& workDir() const { return work_; }
  pid_t compositorPid() const { return pid_; }

  // The environment of a program on this desktop, with `extra` (NAME=value) on top.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // `argv` as run by the desktop's user.
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const;

  // Copies a file, or a folder with all it holds, where the desktop's user can read and
  // run it (once per desktop); returns the copy's path.
  std::filesystem::path install(const std::filesystem::path& source);

  // Runs a short program to its end (killed after `timeout`); returns its exit status
  // (-1 for a signal or the timeout) and its standard output in `output`.
  int runToEnd(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds timeout = 10000ms) const;
  // A sway IPC request (swaymsg ARGS...); its reply, empty on failure.
  std::string swaymsg(const std::vector<std::string>& args) const;
  // Where sway has placed the window titled `title` (sway's tree), empty when it is not in
  // the tree.
  Rect windowRect(const std::string& title) const;
  // Waits until sway shows the window titled `title` in `where`.
  bool waitForWindow(const std::string& title, const Rect& where,
                     std::chrono::milliseconds timeout = 10000ms) const;
  // What the output shows now (grim); invalid when it could not be taken.
  Screenshot screenshot() const;

  // Whether the compositor still runs.
  bool running();
  // Ends the compositor at once, as when it crashes.
  void kill();
  // Asks the compositor to end and waits for it; false when it had to be killed.
  bool stop();
  // The compositor's log so far, and its last few kilobytes.
  std::string log() const;
  std::string logTail() const;

 private:
  WaylandDesktopOptions options_;
  std::filesystem::path root_, runtime_, home_, work_, installed_;
  pid_t pid_ = -1;
  std::string waylandDisplay_, swaySocket_, xDisplay_;
  std::map<std::filesystem::path, std::filesystem::path> installedCopies_;
};

// The virtual pointer of ours (kelvanu-wayland-pointer), moving in output pixels.
class VirtualPointer {
 public:
  // Waits until the device exists; throws when it does not within 5 s.
  explicit VirtualPointer(WaylandDesktop& desktop, bool withStamps = false);
  void move(int x, int y);
  void press();
  void release();
  void click(int x, int y);
  void wheel(int steps);
  // A press, moves in `steps` to (toX, toY), one every `interval` as a hand's mouse sends
  // them (a drag is recognised only after the pointer has moved some way, and the program
  // then asks for the moves that follow), and a release.
  void drag(int fromX, int fromY, int toX, int toY, int steps = 20,
            std::chrono::milliseconds interval = 16ms);
  // Puts the pointer in the output's bottom-right corner, where its cursor hides nothing
  // a test looks at (kParkArea).
  void park();
  // Waits until the compositor has handled every command so far.
  bool sync(std::chrono::milliseconds timeout = 5000ms);
  // With stamps: the CLOCK_MONOTONIC nanoseconds of the button events sent since the last
  // call.
  std::vector<long long> takeStamps();
  UserProcess& process() { return process_; }

 private:
  void send(const std::string& line);

  UserProcess process_;
  std::vector<std::string> pending_;
};

// The GTK 3 entry of tests/desktop/wayland_entry.py, in a small floating window at the
// bottom right of the output (kTargetArea), away from where the panel shows.
class GtkEntryTarget {
 public:
  explicit GtkEntryTarget(WaylandDesktop& desktop);
  // Waits until its window is mapped and placed; false after `timeout`. (A click before
  // sway has placed a new window lands where the window is not yet.)
  bool waitReady(std::chrono::milliseconds timeout = 10000ms);
  // The entry's text now.
  const std::string& text();
  int focusIns();
  int focusOuts();
  // Presses of a pointer button on the entry.
  int buttonPresses();
  // The CLOCK_MONOTONIC nanoseconds of each key press it received, in order.
  const std::vector<long long>& keyStamps();
  // The GDK display class it runs on (GdkWaylandDisplay on Wayland).
  const std::string& displayKind() const { return displayKind_; }
  UserProcess& process() { return process_; }

 private:
  void update();

  const WaylandDesktop& desktop_;
  UserProcess process_;
  bool ready_ = false;
  std::string displayKind_, text_;
  int focusIns_ = 0, focusOuts_ = 0, buttonPresses_ = 0;
  std::vector<long long> keyStamps_;
};

// foot running `cat` into a file with the terminal in non-canonical mode, so that each
// character reaches the file as it is typed; in the same place as the entry.
class FootTarget {
 public:
  explicit FootTarget(WaylandDesktop& desktop);
  // Waits until cat runs and the window is placed.
  bool waitReady(std::chrono::milliseconds timeout = 10000ms);
  // What cat has written so far.
  std::string text() const;
  UserProcess& process() { return process_; }

 private:
  const WaylandDesktop& desktop_;
  std::filesystem::path ready_, file_;
  UserProcess process_;
};

// Where the target windows are placed (floating), in output pixels at scale 1.
inline constexpr Rect kTargetArea = {950, 670, 320, 120};
// How far from the output's bottom-right corner a parked pointer's cursor may reach, in
// output pixels at scale 1. Screenshots show the cursor.
inline constexpr int kParkArea = 64;

}  // namespace desktop_test

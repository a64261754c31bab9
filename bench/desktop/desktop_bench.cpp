// SPDX-License-Identifier: GPL-3.0-or-later
// desktop_bench: measures whole on-screen keyboard programs on private Xvfb servers, Kelvanu
// and the general-purpose keyboards a user would otherwise pick, and prints each figure
// (median, min–max over the runs) for Kelvanu, for each peer, and their ratio. The floor
// (floor.cpp) is measured beside them: a bare Xlib client that shows Kelvanu's finished
// picture, taken in the same round, and types the same letter; and two bare clients that
// draw the 24 letters themselves, with Cairo (floor_cairo.cpp) and with fontconfig,
// HarfBuzz and FreeType (floor_freetype.cpp), and type as the floor does.
//
//   desktop_bench [--runs N] [--clicks N] [--cpu-seconds S] [--cold-fontconfig]
//                 [--programs kelvanu,floor,cairo,freetype,xvkbd,onboard] [--kelvanu PATH]
//                 [--markdown]
//
// Each run of each program gets a fresh server, home folder and session bus; its cache
// folder (XDG_CACHE_HOME) is its own and lasts the whole go, and each program is started
// once before the first round, so that every run measured is a later start, as a user's
// usually is (Kelvanu draws it from the laid-out text it kept). With --cold-fontconfig
// every run gets an empty cache folder, as on the first start after installing. This process
// is at once the client that types the clicks (XTest) and the focused window that receives
// the letters, so one CLOCK_MONOTONIC times both ends of a click.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/desktop/figures.h"
#include "ui/panel_geometry.h"

extern char** environ;

namespace {

using bench::formatValue;
using bench::median;
using bench::percentile;

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

double msSince(Clock::time_point start) {
  return Ms(Clock::now() - start).count();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- Child processes --------------------------------------------------------------------------

// The children alive now (servers, buses, measured programs), for an interrupted run to
// end them as it goes.
constexpr int kMaxChildren = 8;
volatile sig_atomic_t gChildren[kMaxChildren] = {};

void remember(pid_t pid) {
  for (auto& slot : gChildren) {
    if (slot == 0) {
      slot = pid;
      return;
    }
  }
}

void forget(pid_t pid) {
  for (auto& slot : gChildren) {
    if (slot == pid) slot = 0;
  }
}

void onInterrupt(int number) {
  for (auto& slot : gChildren) {
    if (slot != 0) kill(static_cast<pid_t>(slot), SIGKILL);
  }
  _exit(128 + number);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            int stdoutFd = -1, int keepFd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& add : extraEnv) {
    const std::string name = add.substr(0, add.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(add);
  }
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : devNull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(devNull);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(error));
  remember(pid);
  return pid;
}

// Ends `pid` with `signal`, then SIGKILL if it has not gone within `grace`. Returns whether
// it ended of itself before the SIGKILL.
bool stop(pid_t pid, int signal, std::chrono::milliseconds grace = std::chrono::seconds(5)) {
  if (pid <= 0) return true;
  kill(pid, signal);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      forget(pid);
      return true;
    }
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  forget(pid);
  return false;
}

// A private Xvfb, as tests/desktop/with-xvfb starts it.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
        {}, -1, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
  }
  ~XServer() { stop(pid_, SIGTERM); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A session bus for the measured program (onboard will not start without one).
class SessionBus {
 public:
  SessionBus() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, fds[1]);
    close(fds[1]);
    char buffer[512];
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) throw std::runtime_error("dbus-daemon failed");
    address_ = line.substr(0, line.find('\n'));
  }
  ~SessionBus() { stop(pid_, SIGTERM); }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// --- What /proc says about a process ---------------------------------------------------------

struct Memory {
  double rssMb = 0;
  double pssMb = 0;
  // The pages only this process has written (heap, stacks, relocated data): what it costs
  // beyond the files it shares with others.
  double privateMb = 0;
  int sharedLibraries = 0;
};

double kbField(const std::string& text, const std::string& field) {
  const auto at = text.find(field);
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + field.size(), nullptr);
}

Memory memoryOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Memory memory;
  memory.rssMb = kbField(readFile(proc + "/status"), "VmRSS:") / 1024;
  const std::string rollup = readFile(proc + "/smaps_rollup");
  memory.pssMb = kbField(rollup, "\nPss:") / 1024;
  memory.privateMb = kbField(rollup, "\nPrivate_Dirty:") / 1024;
  std::set<std::string> libraries;
  std::istringstream maps(readFile(proc + "/maps"));
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) libraries.insert(path);
  }
  memory.sharedLibraries = static_cast<int>(libraries.size());
  return memory;
}

// CPU time and context switches (each one a wake-up or a preemption) of a process. Per
// thread from schedstat, in nanoseconds, when the same threads live at both ends of an
// interval; from the process's own counters (clock ticks, but counting threads that have
// ended) otherwise.
struct CpuSample {
  std::map<int, std::pair<double, long>> threads;  // tid -> (cpu ms, switches)
  double processCpuMs = 0;
};

CpuSample cpuOf(pid_t pid) {
  CpuSample sample;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    std::istringstream sched(readFile(task.path() / "schedstat"));
    double runNs = 0;
    sched >> runNs;
    const std::string status = readFile(task.path() / "status");
    const long switches = static_cast<long>(kbField(status, "\nvoluntary_ctxt_switches:") +
                                            kbField(status, "nonvoluntary_ctxt_switches:"));
    sample.threads[std::atoi(task.path().filename().c_str())] = {runNs / 1e6, switches};
  }
  // utime and stime are fields 14 and 15, after the command name in parentheses.
  const std::string stat = readFile(proc + "/stat");
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::atof(field.c_str());
    }
    sample.processCpuMs = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return sample;
}

// CPU milliseconds and context switches between two samples.
std::pair<double, double> cpuBetween(const CpuSample& before, const CpuSample& after) {
  double cpu = 0, switches = 0;
  bool sameThreads = before.threads.size() == after.threads.size();
  for (const auto& [tid, end] : after.threads) {
    const auto start = before.threads.find(tid);
    if (start == before.threads.end()) {
      sameThreads = false;
      continue;
    }
    cpu += end.first - start->second.first;
    switches += static_cast<double>(end.second - start->second.second);
  }
  if (!sameThreads) cpu = after.processCpuMs - before.processCpuMs;
  return {cpu, switches};
}

// --- The X side ------------------------------------------------------------------------------

struct KeymapDump {
  int width = 0;
  std::vector<KeySym> syms;
};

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

// Keycodes whose keysyms differ; a keymap made wider counts only the keycodes that gained
// keysyms.
int changedKeycodes(const KeymapDump& before, const KeymapDump& after) {
  const auto codes = before.syms.size() / static_cast<std::size_t>(before.width);
  if (after.syms.size() / static_cast<std::size_t>(after.width) != codes) return -1;
  auto sym = [](const KeymapDump& dump, std::size_t code, std::size_t level) -> KeySym {
    const auto width = static_cast<std::size_t>(dump.width);
    return level < width ? dump.syms[code * width + level] : NoSymbol;
  };
  const auto levels = static_cast<std::size_t>(std::max(before.width, after.width));
  int changed = 0;
  for (std::size_t code = 0; code < codes; ++code) {
    for (std::size_t level = 0; level < levels; ++level) {
      if (sym(before, code, level) != sym(after, code, level)) {
        ++changed;
        break;
      }
    }
  }
  return changed;
}

// One connection: the focused window that receives the letters, and the XTest pointer.
class Desk {
 public:
  explicit Desk(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + displayName);
    int ignored = 0;
    if (!XTestQueryExtension(display_, &ignored, &ignored, &ignored, &ignored)) {
      throw std::runtime_error("the server has no XTest");
    }
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    // Bottom right, out of the way of every measured window.
    target_ = XCreateSimpleWindow(display_, root_, 960, 640, 300, 140, 0, 0,
                                  WhitePixel(display_, DefaultScreen(display_)));
    XStoreName(display_, target_, "desktop-bench-target");
    XSelectInput(display_, target_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XSetLocaleModifiers("@im=none");
    inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (inputMethod_ != nullptr) {
      inputContext_ = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                XNClientWindow, target_, XNFocusWindow, target_, nullptr);
    }
    if (inputContext_ == nullptr) throw std::runtime_error("no input context");
    XMapWindow(display_, target_);
    XSync(display_, False);
    bool mapped = false;
    runUntil([&] { return mapped; }, 5000,
             [&](XEvent& e) {
               if (e.type == MapNotify && e.xmap.window == target_) mapped = true;
             });
    XSetInputFocus(display_, target_, RevertToParent, CurrentTime);
    XSetICFocus(inputContext_);
    XSync(display_, False);
    movePointer(1275, 795);
  }
  ~Desk() {
    if (inputContext_ != nullptr) XDestroyIC(inputContext_);
    if (inputMethod_ != nullptr) XCloseIM(inputMethod_);
    XCloseDisplay(display_);
  }

  Display* display() const { return display_; }
  Window root() const { return root_; }
  Window target() const { return target_; }

  // The letters decoded at the target since the last call, with when each arrived.
  struct Letter {
    std::string text;
    Clock::time_point at;
  };
  std::vector<Letter> takeLetters() { return std::exchange(letters_, {}); }

  // Dispatches events until `done` or `timeoutMs`; `extra` sees every event first. `done`
  // is asked at least every `stepMs` milliseconds.
  bool runUntil(const std::function<bool()>& done, double timeoutMs,
                const std::function<void(XEvent&)>& extra = {}, double stepMs = 6) {
    const auto start = Clock::now();
    while (true) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
        if (extra) extra(event);
      }
      if (done()) return true;
      const double left = timeoutMs - msSince(start);
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::ceil(std::min(left, stepMs))));
    }
  }
  void runFor(double ms, const std::function<void(XEvent&)>& extra = {}) {
    const auto start = Clock::now();
    runUntil([&] { return msSince(start) >= ms; }, ms + 1000, extra);
  }

  void movePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XFlush(display_);
  }
  // Returns the moment the request left for the server.
  Clock::time_point button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
    return Clock::now();
  }

 private:
  void handle(XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      return;
    }
    if (event.type != KeyPress || event.xkey.window != target_) return;
    const auto at = Clock::now();
    char buffer[64];
    KeySym keysym = NoSymbol;
    Status status = 0;
    int length =
        Xutf8LookupString(inputContext_, &event.xkey, buffer, sizeof buffer, &keysym, &status);
    if (status != XLookupChars && status != XLookupBoth) length = 0;
    if (IsModifierKey(keysym)) return;
    letters_.push_back({std::string(buffer, static_cast<std::size_t>(std::max(length, 0))), at});
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  Window target_ = 0;
  XIM inputMethod_ = nullptr;
  XIC inputContext_ = nullptr;
  std::vector<Letter> letters_;
};

// A measured program's windows come and go as they please: a request about one that has
// gone fails, and the failure is only noted.
bool gXFailed = false;
int noteXError(Display*, XErrorEvent*) {
  gXFailed = true;
  return 0;
}

// The window's pixels as they are on screen, hashed.
std::optional<std::uint64_t> windowHash(Display* display, Window window, int width, int height) {
  gXFailed = false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr || gXFailed) {
    if (image != nullptr) XDestroyImage(image);
    return std::nullopt;
  }
  std::uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const unsigned char*>(image->data + y * image->bytes_per_line);
    for (int i = 0; i < width * 4; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
  }
  XDestroyImage(image);
  return hash;
}

// The window's pixels as 32-bit rows without padding, as the floor puts them back.
std::vector<char> windowPixels(Display* display, Window window, int width, int height) {
  gXFailed = false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<char> pixels;
  if (image != nullptr && !gXFailed && image->bits_per_pixel == 32) {
    for (int y = 0; y < height; ++y) {
      const char* row = image->data + y * image->bytes_per_line;
      pixels.insert(pixels.end(), row, row + width * 4);
    }
  }
  if (image != nullptr) XDestroyImage(image);
  return pixels;
}

// --- The measured programs -------------------------------------------------------------------

struct Program {
  std::string name;
  std::vector<std::string> argv;
  bool needsSessionBus = false;
  // The letter a click types, and where to click for it, as a fraction of the window.
  std::string letter;
  double keyX = 0, keyY = 0;
  // The rows the pointer sweeps along, as fractions of the window's height.
  std::vector<double> sweepRows;
  // The floor: started with the path of the picture it shows (Kelvanu's settled one).
  bool showsPicture = false;
};

// Key centres of the Kelvanu panel, as fractions of its width and height.
double kelvanuKeyX(int column) {
  return app::keyCentre(0, column).x / app::kKeyboardSize.width;
}
double kelvanuKeyY(int row) {
  return app::keyCentre(row, 0).y / app::kKeyboardSize.height;
}

struct Run {
  double mappedMs = -1, paintedMs = -1;
  Memory memory;
  std::vector<double> latencies;
  int wrongLetters = 0, lostLetters = 0, typedOnPress = 0;
  double idleCpuPercent = -1, idleWakeups = -1, sweepCpuPercent = -1, sweepWakeups = -1;
  int keymapChanged = -1;
  bool exitedOnSigterm = false;
  std::string failure;
  // Kelvanu's settled picture, for the floor of the same round.
  std::vector<char> picture;
};

// The system's fontconfig configuration without its system-wide cache folder, so that a
// program started with it (and a fresh XDG_CACHE_HOME) finds no font cache and builds its
// own, as at the first start after the fonts were installed. The font files themselves
// may still be in the kernel's page cache.
std::filesystem::path writeColdFontconfig(const std::filesystem::path& home) {
  std::ifstream in("/etc/fonts/fonts.conf");
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("<cachedir>/var/cache/fontconfig</cachedir>") != std::string::npos) continue;
    const auto include = line.find(">conf.d</include>");
    if (include != std::string::npos) line.replace(include, 7, ">/etc/fonts/conf.d");
    out << line << '\n';
  }
  const std::filesystem::path path = home / "fonts.conf";
  std::ofstream(path) << out.str();
  return path;
}

Run measure(const Program& program, int clicks, double cpuSeconds, const std::string& picturePath,
            bool coldFontconfig, const std::filesystem::path& cache) {
  Run run;
  XServer server;
  std::optional<SessionBus> bus;
  if (program.needsSessionBus) bus.emplace();
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() /
      ("desktop-bench-" + std::to_string(getpid()) + "-" + program.name);
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);

  Desk desk(server.name());
  Display* display = desk.display();
  const KeymapDump keymapBefore = dumpKeymap(display);

  std::vector<std::string> env = {"DISPLAY=" + server.name(),
                                  "HOME=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                  "XDG_CACHE_HOME=" + cache.string(),
                                  "GSETTINGS_BACKEND=memory",
                                  "NO_AT_BRIDGE=1"};
  if (coldFontconfig) env.push_back("FONTCONFIG_FILE=" + writeColdFontconfig(home).string());
  if (bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->address());

  // Start: from exec to the window mapped, and to its pixels as they are once it has
  // settled (no change for a second, at least two seconds after the start). The pixels
  // are read every millisecond for the first half second (one read takes a fraction of
  // that), then every few.
  const auto started = Clock::now();
  std::vector<std::string> argv = program.argv;
  if (program.showsPicture && !picturePath.empty()) argv.push_back(picturePath);
  const pid_t pid = spawn(argv, env);
  Window window = 0;
  int width = 0, height = 0, left = 0, top = 0;
  std::vector<std::pair<double, std::uint64_t>> frames;
  double lastChange = 0, lastLook = -100;
  auto lookAtFrame = [&] {
    if (window == 0) return;
    const double now = msSince(started);
    if (now >= 500 && now - lastLook < 5) return;
    lastLook = now;
    const auto hash = windowHash(display, window, width, height);
    if (!hash) return;
    if (frames.empty() || frames.back().second != *hash) {
      frames.emplace_back(msSince(started), *hash);
      lastChange = frames.back().first;
    }
  };
  desk.runUntil(
      [&] {
        lookAtFrame();
        const double now = msSince(started);
        return window != 0 && now >= 2000 && now - lastChange >= 1000;
      },
      15000,
      [&](XEvent& e) {
        // The window's place and size as the program settles them.
        if (e.type == ConfigureNotify && e.xconfigure.window == window && window != 0) {
          left = e.xconfigure.x;
          top = e.xconfigure.y;
          width = e.xconfigure.width;
          height = e.xconfigure.height;
          return;
        }
        if (e.type != MapNotify || window != 0 || e.xmap.event != desk.root() ||
            e.xmap.window == desk.target())
          return;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, e.xmap.window, &attributes)) return;
        if (attributes.width < 100 || attributes.height < 50) return;
        window = e.xmap.window;
        width = attributes.width;
        height = attributes.height;
        left = attributes.x;
        top = attributes.y;
        run.mappedMs = msSince(started);
      },
      1);
  if (window == 0) {
    run.failure = "no window was mapped";
    stop(pid, SIGKILL);
    return run;
  }
  for (const auto& [at, hash] : frames) {
    if (hash == frames.back().second) {
      run.paintedMs = at;
      break;
    }
  }
  if (program.name == "kelvanu") run.picture = windowPixels(display, window, width, height);
  // Memory two seconds after the start.
  const double wait = 2000 - msSince(started);
  if (wait > 0) desk.runFor(wait);
  run.memory = memoryOf(pid);
  // Memory was read late when the window took longer than two seconds to settle.

  // Clicks: the pointer rests on the key; each click holds the button 20 ms, then times
  // the release to the key press at the target.
  const int keyX = left + static_cast<int>(std::lround(program.keyX * width));
  const int keyY = top + static_cast<int>(std::lround(program.keyY * height));
  desk.movePointer(keyX, keyY);
  desk.runFor(300);
  desk.takeLetters();
  auto click = [&](Clock::time_point* pressed, Clock::time_point* released) {
    *pressed = desk.button(true);
    desk.runFor(20);
    *released = desk.button(false);
  };
  // The first click binds a key where the program needs one: not timed.
  {
    Clock::time_point pressed, released;
    click(&pressed, &released);
    desk.runUntil([&] { return false; }, 500);
    const auto letters = desk.takeLetters();
    if (letters.empty() || letters.front().text != program.letter) {
      run.failure = "the first click typed \"" + (letters.empty() ? "" : letters.front().text) +
                    "\", not \"" + program.letter + "\"";
    }
  }
  if (run.failure.empty()) {
    for (int i = 0; i < clicks; ++i) {
      Clock::time_point pressed, released;
      click(&pressed, &released);
      std::vector<Desk::Letter> got;
      desk.runUntil(
          [&] {
            auto more = desk.takeLetters();
            got.insert(got.end(), more.begin(), more.end());
            return !got.empty();
          },
          1000);
      desk.runFor(80, [&](XEvent&) {});
      auto more = desk.takeLetters();
      got.insert(got.end(), more.begin(), more.end());
      if (got.empty()) {
        ++run.lostLetters;
        continue;
      }
      if (got.size() != 1 || got.front().text != program.letter) ++run.wrongLetters;
      if (got.front().at < released) {
        ++run.typedOnPress;
        run.latencies.push_back(Ms(got.front().at - pressed).count());
      } else {
        run.latencies.push_back(Ms(got.front().at - released).count());
      }
    }
  }

  // CPU while idle, the pointer away from the window and every animation over.
  auto cpuOver = [&](double seconds, const std::function<void(double)>& whileRunning) {
    const CpuSample before = cpuOf(pid);
    const auto start = Clock::now();
    desk.runUntil(
        [&] {
          const double now = msSince(start);
          whileRunning(now);
          return now >= seconds * 1000;
        },
        seconds * 1000 + 2000);
    const double elapsed = msSince(start);
    const auto [cpuMs, switches] = cpuBetween(before, cpuOf(pid));
    return std::make_pair(cpuMs / elapsed * 100, switches / (elapsed / 1000));
  };
  desk.movePointer(1275, 795);
  desk.runFor(1500);
  const auto idle = cpuOver(cpuSeconds, [](double) {});
  run.idleCpuPercent = idle.first;
  run.idleWakeups = idle.second;

  // CPU while the pointer sweeps along the rows of keys, 500 pixels a second, moved every
  // 8 ms.
  int lastStep = -1;
  const auto sweep = cpuOver(cpuSeconds, [&](double now) {
    const int step = static_cast<int>(now / 8);
    if (step == lastStep) return;
    lastStep = step;
    const int span = width - 20;
    const int travel = step * 4;
    const int pass = travel / span;
    const int along = travel % span;
    const int x = left + 10 + (pass % 2 == 0 ? along : span - along);
    const double row = program.sweepRows[static_cast<std::size_t>(pass) % program.sweepRows.size()];
    desk.movePointer(x, top + static_cast<int>(row * height));
  });
  run.sweepCpuPercent = sweep.first;
  run.sweepWakeups = sweep.second;
  desk.movePointer(1275, 795);
  desk.runFor(200);

  // Exit as a session's end asks it to, then compare the keymap with the one before.
  run.exitedOnSigterm = stop(pid, SIGTERM);
  XSync(display, False);
  run.keymapChanged = changedKeycodes(keymapBefore, dumpKeymap(display));
  std::filesystem::remove_all(home);
  return run;
}

// --- Figures ---------------------------------------------------------------------------------

struct Figure {
  double median = NAN, min = NAN, max = NAN;
};

Figure figureOf(const std::vector<double>& values) {
  Figure f;
  if (values.empty()) return f;
  f.median = median(values);
  f.min = *std::min_element(values.begin(), values.end());
  f.max = *std::max_element(values.begin(), values.end());
  return f;
}

struct Metric {
  std::string name;
  std::string unit;
  std::function<std::optional<double>(const Run&)> value;
  // For the click latency, whose figures pool every click of every run.
  std::function<std::vector<double>(const std::vector<Run>&)> pooled;
};

std::string formatFigure(const Figure& f) {
  if (std::isnan(f.median)) return "–";
  if (f.min == f.max) return formatValue(f.median);
  return formatValue(f.median) + " (" + formatValue(f.min) + "–" + formatValue(f.max) + ")";
}

std::string formatRatio(double ours, double theirs) {
  if (std::isnan(ours) || std::isnan(theirs)) return "–";
  if (theirs == 0) return ours == 0 ? "1" : "∞";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", ours / theirs);
  return buffer;
}

std::vector<double> valuesOf(const Metric& metric, const std::vector<Run>& runs) {
  if (metric.pooled) return metric.pooled(runs);
  std::vector<double> values;
  for (const Run& run : runs) {
    if (auto v = metric.value(run)) values.push_back(*v);
  }
  return values;
}

std::vector<double> allLatencies(const std::vector<Run>& runs) {
  std::vector<double> all;
  for (const Run& run : runs) all.insert(all.end(), run.latencies.begin(), run.latencies.end());
  return all;
}

std::optional<double> known(double v) {
  if (v < 0) return std::nullopt;
  return v;
}

std::vector<Metric> metrics() {
  return {
      {"start to window mapped", "ms", [](const Run& r) { return known(r.mappedMs); }, {}},
      {"start to first frame on screen", "ms", [](const Run& r) { return known(r.paintedMs); }, {}},
      {"resident memory at 2 s",
       "MB",
       [](const Run& r) {
         return r.memory.rssMb > 0 ? std::optional(r.memory.rssMb) : std::nullopt;
       },
       {}},
      {"proportional set size at 2 s",
       "MB",
       [](const Run& r) {
         return r.memory.pssMb > 0 ? std::optional(r.memory.pssMb) : std::nullopt;
       },
       {}},
      {"private memory at 2 s",
       "MB",
       [](const Run& r) {
         return r.memory.privateMb > 0 ? std::optional(r.memory.privateMb) : std::nullopt;
       },
       {}},
      {"mapped shared libraries",
       "",
       [](const Run& r) {
         return r.memory.sharedLibraries > 0 ? std::optional<double>(r.memory.sharedLibraries)
                                             : std::nullopt;
       },
       {}},
      {"release to KeyPress, median",
       "ms",
       {},
       [](const std::vector<Run>& runs) {
         auto all = allLatencies(runs);
         return all.empty() ? all : std::vector<double>{median(all)};
       }},
      {"release to KeyPress, p95",
       "ms",
       {},
       [](const std::vector<Run>& runs) {
         auto all = allLatencies(runs);
         return all.empty() ? all : std::vector<double>{percentile(all, 95)};
       }},
      {"release to KeyPress, max",
       "ms",
       {},
       [](const std::vector<Run>& runs) {
         auto all = allLatencies(runs);
         return all.empty() ? all : std::vector<double>{*std::max_element(all.begin(), all.end())};
       }},
      {"letters wrong or lost",
       "",
       [](const Run& r) {
         return r.failure.empty() ? std::optional<double>(r.wrongLetters + r.lostLetters)
                                  : std::nullopt;
       },
       {}},
      {"CPU while idle", "% of a core", [](const Run& r) { return known(r.idleCpuPercent); }, {}},
      {"wake-ups while idle", "/s", [](const Run& r) { return known(r.idleWakeups); }, {}},
      {"CPU while the pointer sweeps the keys",
       "% of a core",
       [](const Run& r) { return known(r.sweepCpuPercent); },
       {}},
      {"wake-ups while the pointer sweeps the keys",
       "/s",
       [](const Run& r) { return known(r.sweepWakeups); },
       {}},
      {"keycodes changed after exit",
       "",
       [](const Run& r) {
         return r.keymapChanged >= 0 ? std::optional<double>(r.keymapChanged) : std::nullopt;
       },
       {}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  XSetErrorHandler(&noteXError);
  signal(SIGINT, &onInterrupt);
  signal(SIGTERM, &onInterrupt);
  int runs = 3, clicks = 50;
  double cpuSeconds = 10;
  bool markdown = false, coldFontconfig = false;
  std::string kelvanu = KELVANU_PROGRAM;
  std::vector<std::string> chosen = {"kelvanu", "floor", "cairo", "freetype", "xvkbd", "onboard"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "desktop_bench: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--runs") {
      runs = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--clicks") {
      clicks = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--cpu-seconds") {
      cpuSeconds = std::max(0.5, std::atof(next().c_str()));
    } else if (arg == "--kelvanu") {
      kelvanu = next();
    } else if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--cold-fontconfig") {
      coldFontconfig = true;
    } else if (arg == "--programs") {
      chosen.clear();
      std::istringstream list(next());
      std::string name;
      while (std::getline(list, name, ',')) chosen.push_back(name);
    } else {
      std::fprintf(
          stderr,
          "usage: desktop_bench [--runs N] [--clicks N] [--cpu-seconds S] [--cold-fontconfig] "
          "[--programs kelvanu,floor,cairo,freetype,xvkbd,onboard] [--kelvanu PATH] "
          "[--markdown]\n");
      return 2;
    }
  }

  // Kelvanu's key "ŋ" (second of the second row): a letter no layout of the server has,
  // so the program binds it once. The floor types the same letter from a click anywhere
  // and is clicked and swept where Kelvanu is. The peers lack these letters: they type
  // "a", a key of the layout, found on their windows at these places.
  std::vector<double> kelvanuRows;
  for (int row = 0; row < app::kKeyRows; ++row) kelvanuRows.push_back(kelvanuKeyY(row));
  const std::vector<Program> all = {
      {"kelvanu", {kelvanu}, false, "ŋ", kelvanuKeyX(1), kelvanuKeyY(1), kelvanuRows},
      {"floor",
       {KELVANU_FLOOR_PROGRAM},
       false,
       "ŋ",
       kelvanuKeyX(1),
       kelvanuKeyY(1),
       kelvanuRows,
       true},
      {"cairo",
       {KELVANU_FLOOR_CAIRO_PROGRAM},
       false,
       "ŋ",
       kelvanuKeyX(1),
       kelvanuKeyY(1),
       kelvanuRows},
      {"freetype",
       {KELVANU_FLOOR_FREETYPE_PROGRAM},
       false,
       "ŋ",
       kelvanuKeyX(1),
       kelvanuKeyY(1),
       kelvanuRows},
      {"xvkbd", {"xvkbd"}, false, "a", 79.0 / 638, 112.0 / 192, {0.42, 0.58, 0.75}},
      {"onboard", {"onboard"}, true, "a", 103.0 / 700, 103.0 / 205, {0.31, 0.5, 0.69}},
  };
  std::vector<Program> programs;
  for (const std::string& name : chosen) {
    auto found =
        std::find_if(all.begin(), all.end(), [&](const Program& p) { return p.name == name; });
    if (found == all.end()) {
      std::fprintf(stderr, "desktop_bench: no program named %s\n", name.c_str());
      return 2;
    }
    programs.push_back(*found);
  }

  // Programs just built are written to disk first: pages of files written and not yet on
  // disk count as the private memory of the process that maps them.
  sync();

  // Kelvanu's picture of the last round, for the floor; a floor measured before any
  // Kelvanu run shows a plain grey of the same size.
  const std::filesystem::path picturePath =
      std::filesystem::temp_directory_path() /
      ("desktop-bench-" + std::to_string(getpid()) + "-picture");
  std::string picture;
  std::map<std::string, std::vector<Run>> results;
  auto cacheOf = [](const Program& program) {
    return std::filesystem::temp_directory_path() /
           ("desktop-bench-" + std::to_string(getpid()) + "-" + program.name + "-cache");
  };
  for (const Program& program : programs) {
    std::filesystem::remove_all(cacheOf(program));
    if (coldFontconfig) continue;
    // A first start, not measured: what it leaves in its cache folder the runs then find.
    std::fprintf(stderr, "first start: %s ...\n", program.name.c_str());
    try {
      (void)measure(program, 1, 0.1, picture, false, cacheOf(program));
    } catch (const std::exception&) {
      // The runs say what fails.
    }
  }
  for (int r = 0; r < runs; ++r) {
    for (const Program& program : programs) {
      if (coldFontconfig) std::filesystem::remove_all(cacheOf(program));
      std::fprintf(stderr, "run %d/%d: %s ...", r + 1, runs, program.name.c_str());
      std::fflush(stderr);
      Run run;
      try {
        run = measure(program, clicks, cpuSeconds, picture, coldFontconfig, cacheOf(program));
      } catch (const std::exception& error) {
        run.failure = error.what();
      }
      std::fprintf(stderr, " start %.0f ms, rss %.1f MB, click median %.3f ms%s%s\n", run.paintedMs,
                   run.memory.rssMb, median(run.latencies),
                   run.failure.empty() ? "" : ", FAILED: ", run.failure.c_str());
      if (run.picture.size() ==
          static_cast<std::size_t>(app::kKeyboardSize.width * app::kKeyboardSize.height * 4)) {
        std::ofstream(picturePath, std::ios::binary)
            .write(run.picture.data(), static_cast<std::streamsize>(run.picture.size()));
        picture = picturePath.string();
      }
      results[program.name].push_back(std::move(run));
    }
  }
  std::filesystem::remove(picturePath);
  for (const Program& program : programs) std::filesystem::remove_all(cacheOf(program));

  // The table: Kelvanu first, then each peer with Kelvanu's ratio to it.
  const std::vector<Metric> table = metrics();
  std::vector<std::string> header = {"measure"};
  for (const Program& p : programs) header.push_back(p.name);
  const bool hasKelvanu = results.contains("kelvanu");
  for (const Program& p : programs) {
    if (p.name != "kelvanu" && hasKelvanu) header.push_back("kelvanu / " + p.name);
  }
  std::vector<std::vector<std::string>> rows;
  for (const Metric& metric : table) {
    std::vector<std::string> row = {metric.name +
                                    (metric.unit.empty() ? "" : " (" + metric.unit + ")")};
    std::map<std::string, Figure> figures;
    for (const Program& p : programs) {
      figures[p.name] = figureOf(valuesOf(metric, results[p.name]));
      row.push_back(formatFigure(figures[p.name]));
    }
    for (const Program& p : programs) {
      if (p.name != "kelvanu" && hasKelvanu) {
        row.push_back(formatRatio(figures["kelvanu"].median, figures[p.name].median));
      }
    }
    rows.push_back(row);
  }
  std::vector<std::string> notes;
  for (const Program& p : programs) {
    int onPress = 0, failures = 0, killed = 0, count = 0;
    for (const Run& run : results[p.name]) {
      onPress += run.typedOnPress;
      count += static_cast<int>(run.latencies.size());
      if (!run.failure.empty()) ++failures;
      if (!run.exitedOnSigterm) ++killed;
    }
    if (onPress > 0) {
      notes.push_back(p.name + " typed " + std::to_string(onPress) + " of " +
                      std::to_string(count) + " letters on the press: timed from the press");
    }
    if (failures > 0) notes.push_back(p.name + ": " + std::to_string(failures) + " runs failed");
    if (killed > 0)
      notes.push_back(p.name + ": SIGTERM did not end it in 5 s in " + std::to_string(killed) +
                      " runs");
  }

  std::printf("%d runs of each program, %d timed clicks each, CPU over %.0f s\n", runs, clicks,
              cpuSeconds);
  if (markdown) {
    auto line = [](const std::vector<std::string>& cells) {
      std::string out = "|";
      for (const std::string& c : cells) out += " " + c + " |";
      std::puts(out.c_str());
    };
    line(header);
    std::vector<std::string> rule(header.size(), "---");
    line(rule);
    for (const auto& row : rows) line(row);
  } else {
    std::vector<std::size_t> widths(header.size(), 0);
    auto length = [](const std::string& s) {
      // Columns by code points, so that "–" and "∞" count once.
      return static_cast<std::size_t>(
          std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
    };
    for (std::size_t i = 0; i < header.size(); ++i) widths[i] = length(header[i]);
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], length(row[i]));
    }
    auto line = [&](const std::vector<std::string>& cells) {
      std::string out;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        out += cells[i] + std::string(widths[i] - length(cells[i]) + 2, ' ');
      }
      std::puts(out.c_str());
    };
    line(header);
    for (const auto& row : rows) line(row);
  }
  for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  std::printf("figures: median (min–max) over the runs; click latency over every timed click\n");
  for (const Program& p : programs) {
    for (const Run& run : results[p.name]) {
      if (!run.failure.empty()) return 1;
    }
  }
  return 0;
}

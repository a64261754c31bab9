// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/desktop/wayland_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a headless sway for a test, starts programs in it, sends them pointer input and reads back
// what they print and what the screen shows. WaylandDesktop makes a temporary folder tree, writes
// sway's configuration and waits for a ready file that carries the socket names. Its environment()
// and asUser() then shape the commands started through spawnWith(): a UserProcess keeps its pipes
// open for a running dialogue, while runToEnd() gathers the output until it ends. VirtualPointer
// and the two target clients each own a UserProcess, so the desktop must be up before they are
// built.
extern char** environ;

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

// The unprivileged user the desktop runs as when the tests run as root.
constexpr uid_t kDesktopUser = 65534;
// asUser() repeats these two numbers as text in its setpriv options, so a change here must be made
// there as well.
constexpr gid_t kDesktopGroup = 65534;

bool runningAsRoot() {
  return geteuid() == 0;
}

// What a program on the desktop may take from the test's own environment: the sanitizers'
// settings and a prefix for running the program under another one.
const char* const kPassedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                      "KELVANU_PROGRAM_PREFIX"};

// Started in `folder`, one the desktop's user may enter: the test's own working folder (in
// the build tree) may be closed to that user.
pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const fs::path& folder, int inFd, int outFd, int errFd) {
  // posix_spawnp takes arrays of char* that end with a null pointer. These copies own the strings
  // the pointers lead into, so they must stay alive and unchanged until the spawn has returned.
  std::vector<std::string> envCopy = env, argCopy = argv;
  std::vector<char*> envp, args;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stands in for each stream given as a negative descriptor. It is close-on-exec, as the callers'
  // pipes are, while the dup2 copies on 0, 1 and 2 are not: the program gets its three standard
  // streams and none of the originals.
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, inFd >= 0 ? inFd : devNull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : devNull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd >= 0 ? errFd : devNull, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Its own process group, so that ending it never reaches the test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  // The error number is returned, not left in errno. It is held back so that the clean-up below
  // runs on success and failure alike before the throw.
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(devNull);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(error));
  return pid;
}

// SIGTERM, then SIGKILL when it has not ended within `grace`; reaps it. Returns its wait
// status, and whether it ended of itself in `ended`.
int endProcess(pid_t pid, std::chrono::milliseconds grace, bool* ended = nullptr) {
  if (ended != nullptr) *ended = true;
  // kill() takes 0 and negative numbers as process groups or as everything it may signal, so they
  // must not get through. Nothing to end counts as ended, with status 0.
  if (pid <= 0) return 0;
  ::kill(pid, SIGTERM);
  int status = 0;
  // The successful check is also the one that reaps the process, so the pid must not be waited for
  // again after it.
  const bool gone = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, grace);
  if (!gone) {
    if (ended != nullptr) *ended = false;
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

// Keeps the descriptor's other flags. Without O_NONBLOCK, readInto() would hang on an empty pipe
// whose program still runs.
void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Stops when read() gives 0 (the writers are gone) or -1, which on a non-blocking pipe also means
// that nothing is there yet. Callers therefore learn of a program's end from waitpid, not from
// here.
void readInto(int fd, std::string& sink) {
  if (fd < 0) return;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) sink.append(buffer, static_cast<size_t>(n));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void giveToDesktopUser(const fs::path& path) {
  if (runningAsRoot() && chown(path.c_str(), kDesktopUser, kDesktopGroup) != 0) {
    throw std::runtime_error("cannot hand " + path.string() + " to the desktop's user");
  }
}

fs::path makeFolder(const fs::path& path, mode_t mode, bool forDesktopUser) {
  fs::create_directory(path);
  // create_directory is subject to the umask, so the exact mode has to be set afterwards.
  chmod(path.c_str(), mode);
  if (forDesktopUser) giveToDesktopUser(path);
  return path;
}

// Takes binary PPM with one byte per channel. Any other format, a size that is not positive or
// pixel data cut short gives an empty Screenshot.
Screenshot parsePpm(const std::string& data) {
  Screenshot shot;
  std::istringstream header(data);
  std::string magic;
  int maxValue = 0;
  header >> magic >> shot.width >> shot.height >> maxValue;
  if (magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) return {};
  // One whitespace byte parts the header from the pixels. In "P6\n4 2\n255\n" the position after
  // 255 is 10, so the pixels start at 11 and take 4 * 2 * 3 = 24 bytes.
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  const auto size =
      static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3;
  if (data.size() < start + size) return {};
  shot.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(start + size));
  return shot;
}

// %g drops trailing zeros: 1.0 becomes 1 and 1.5 stays 1.5.
std::string formatScale(double scale) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", scale);
  return buffer;
}

}  // namespace

// The condition is tried before the clock is read, so it runs at least once even when the timeout
// is zero or already negative. It is not called again after it has returned true, which the
// callers that reap a process in it depend on.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

// --- Screenshots ---------------------------------------------------------------------------

std::uint32_t Screenshot::pixel(int x, int y) const {
  // Outside the picture the result has its top byte set, which no real pixel can have: those use
  // the low 24 bits.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
  // Rows lie one after the other without padding. In a picture 4 wide, x 2 and y 1 give (1 * 4 +
  // 2) * 3 = 18.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                         3;
  return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

// Writes the same form that parsePpm() reads. A file that cannot be opened leaves the stream
// failed, and the result is false.
bool Screenshot::save(const fs::path& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}

// Gives the bounds of all pixels that differ and lie outside `ignore`. A default Rect means no
// such pixel, but also pictures of different sizes or an invalid shot, so check the screenshots
// first where that matters.
Rect changedArea(const Screenshot& before, const Screenshot& shot,
                 const std::vector<Rect>& ignore) {
  if (before.width != shot.width || before.height != shot.height || !shot.valid()) return {};
  const auto rowBytes = static_cast<std::size_t>(shot.width) * 3;
  // The bounds start inside out, so the first changed pixel sets all four through min and max. A
  // right still at -1 means there was none.
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = 0; y < shot.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * rowBytes;
    // Most rows are the same: one comparison each.
    if (std::memcmp(shot.rgb.data() + row, before.rgb.data() + row, rowBytes) == 0) continue;
    for (int x = 0; x < shot.width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * 3;
      if (std::memcmp(shot.rgb.data() + at, before.rgb.data() + at, 3) == 0) continue;
      const bool ignored = std::any_of(ignore.begin(), ignore.end(), [&](const Rect& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      });
      if (ignored) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  // left and right are both changed columns, hence the 1: changes at x 10 and x 14 give a width of
  // 14 - 10 + 1 = 5.
  return {left, top, right - left + 1, bottom - top + 1};
}

// Unlike changedArea(), this keeps separate places apart: changed pixels mark cells, a flood fill
// joins touching cells, and the group with the most cells wins. Size is counted in cells and not
// in pixels, so a thin line through many cells beats a small solid block.
Rect largestChangedArea(const Screenshot& before, const Screenshot& shot,
                        const std::vector<Rect>& ignore) {
  if (before.width != shot.width || before.height != shot.height || !shot.valid()) return {};
  // Changed pixels are gathered into cells; cells that touch (also at a corner) are one place.
  constexpr int kCell = 8;
  // Rounded up so that a partial cell at the right or bottom edge is kept: a width of 1281 gives
  // (1281 + 7) / 8 = 161 columns.
  const int columns = (shot.width + kCell - 1) / kCell, rows = (shot.height + kCell - 1) / kCell;
  std::vector<Rect> cells(static_cast<std::size_t>(columns) * rows);  // changed pixels' bounds
  std::vector<bool> changed(cells.size(), false);
  const auto rowBytes = static_cast<std::size_t>(shot.width) * 3;
  for (int y = 0; y < shot.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * rowBytes;
    if (std::memcmp(shot.rgb.data() + row, before.rgb.data() + row, rowBytes) == 0) continue;
    for (int x = 0; x < shot.width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * 3;
      if (std::memcmp(shot.rgb.data() + at, before.rgb.data() + at, 3) == 0) continue;
      const bool ignored = std::any_of(ignore.begin(), ignore.end(), [&](const Rect& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      });
      if (ignored) continue;
      // With 160 columns, the pixel at x 20, y 9 falls in cell 1 * 160 + 2 = 162.
      const std::size_t cell = static_cast<std::size_t>(y / kCell) * columns + x / kCell;
      Rect& bounds = cells[cell];
      if (!changed[cell]) {
        changed[cell] = true;
        bounds = {x, y, 1, 1};
      } else {
        // The far edges must be worked out before x and y move, because the old width counts from
        // the old corner. Bounds at x 10 with width 1, joined by a pixel at x 8, give right 11,
        // then x 8 and width 3.
        const int right = std::max(bounds.x + bounds.width, x + 1);
        const int bottom = std::max(bounds.y + bounds.height, y + 1);
        bounds.x = std::min(bounds.x, x);
        bounds.y = std::min(bounds.y, y);
        bounds.width = right - bounds.x;
        bounds.height = bottom - bounds.y;
      }
    }
  }
  Rect best;
  std::size_t bestCells = 0;
  std::vector<bool> seen(cells.size(), false);
  // Each pass starts from a changed cell that no earlier group has reached, so every group is
  // measured once.
  for (std::size_t start = 0; start < cells.size(); ++start) {
    if (!changed[start] || seen[start]) continue;
    std::vector<std::size_t> pending{start};
    seen[start] = true;
    std::size_t count = 0;
    int left = shot.width, top = shot.height, right = 0, bottom = 0;
    while (!pending.empty()) {
      const std::size_t cell = pending.back();
      pending.pop_back();
      ++count;
      const Rect& b = cells[cell];
      left = std::min(left, b.x);
      top = std::min(top, b.y);
      right = std::max(right, b.x + b.width);
      bottom = std::max(bottom, b.y + b.height);
      // Back from the index to column and row: with 160 columns, cell 162 is column 2 of row 1.
      const int cx = static_cast<int>(cell % columns), cy = static_cast<int>(cell / columns);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = cx + dx, ny = cy + dy;
          // Without the column limits, a neighbour of the last column would wrap round to the
          // first cell of the next row and join places at opposite edges.
          if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
          const std::size_t next = static_cast<std::size_t>(ny) * columns + nx;
          if (changed[next] && !seen[next]) {
            // Marked when queued and not when taken out, so a cell reached from several neighbours
            // is counted once.
            seen[next] = true;
            pending.push_back(next);
          }
        }
      }
    }
    // Strictly greater, so of equally large groups the one met first in row order stays.
    if (count > bestCells) {
      bestCells = count;
      // right and bottom are already one past the last pixel here, so no 1 is added as in
      // changedArea().
      best = {left, top, right - left, bottom - top};
    }
  }
  return best;
}

// --- UserProcess ---------------------------------------------------------------------------

UserProcess::UserProcess(const WaylandDesktop& desktop, const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, Input input) {
  // A program that has ended makes a write to its input fail, instead of ending the test.
  if (input == Input::Pipe) ::signal(SIGPIPE, SIG_IGN);
  // `in` stays at -1 without Input::Pipe: spawnWith() then gives the program /dev/null, and
  // write() returns false.
  int in[2] = {-1, -1}, out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      (input == Input::Pipe && pipe2(in, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // The destructor does not run for an object whose constructor throws, so the pipes have to be
  // closed here.
  try {
    pid_ = spawnWith(desktop.asUser(argv), desktop.environment(extraEnv), desktop.workDir(), in[0],
                     out[1], err[1]);
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    throw;
  }
  // The program has its own copies of these ends. If the test kept the write ends, its reads could
  // never meet the end of the output; if it kept the input's read end, writing to an ended program
  // would not fail.
  for (int fd : {in[0], out[1], err[1]}) {
    if (fd >= 0) close(fd);
  }
  inFd_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  // Only the reading ends are non-blocking, because the callers poll them. write() may still block
  // until the program takes its input.
  setNonBlocking(outFd_);
  setNonBlocking(errFd_);
}

// Input is closed before the SIGTERM, and the program then has three seconds before it is killed.
// A process that exited() has already reaped is skipped, as pid_ is -1 by then.
UserProcess::~UserProcess() {
  closeInput();
  if (pid_ > 0) endProcess(pid_, 3000ms);
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

// Reading both pipes also keeps the program going: one that has filled a pipe stalls until
// somebody empties it.
void UserProcess::readAll() {
  readInto(outFd_, output_);
  readInto(errFd_, errors_);
}

const std::string& UserProcess::output() {
  readAll();
  return output_;
}

const std::string& UserProcess::errors() {
  readAll();
  return errors_;
}

// Hands out each whole line once. taken_ marks where the next one starts, and output_ is not cut,
// so output() still holds everything. With "ready\nse" the result is "ready", taken_ becomes 6,
// and "se" waits for its newline.
std::vector<std::string> UserProcess::takeLines() {
  readAll();
  std::vector<std::string> lines;
  std::size_t newline;
  while ((newline = output_.find('\n', taken_)) != std::string::npos) {
    lines.push_back(output_.substr(taken_, newline - taken_));
    taken_ = newline + 1;
  }
  return lines;
}

// A pipe may take only part of the text, so the loop goes on from what was written. False can
// therefore come after some of it has already reached the program.
bool UserProcess::write(const std::string& text) {
  if (inFd_ < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(inFd_, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void UserProcess::closeInput() {
  if (inFd_ >= 0) close(inFd_);
  // The destructor calls this again. Without the reset it could close a number that has since been
  // given to another file.
  inFd_ = -1;
}

// Reaps the process as well as asking about it. It reads first on each call, so that a program
// polled by waitForExit() is not stuck on a full pipe and unable to end.
bool UserProcess::exited() {
  readAll();
  if (pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Once reaped, the number may go to a new process, so it must not be signalled or waited for any
  // more.
  pid_ = -1;
  // A program ended by a signal has no exit code and is reported as -1.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // What it wrote just before ending may still be in the pipes.
  readAll();
  return true;
}

bool UserProcess::waitForExit(std::chrono::milliseconds timeout) {
  return waitUntil([this] { return exited(); }, timeout);
}

void UserProcess::signal(int number) const {
  // After the reap pid_ is -1, which kill() would take as every process it may signal.
  if (pid_ > 0) ::kill(pid_, number);
}

// --- WaylandDesktop ------------------------------------------------------------------------

std::optional<std::string> WaylandDesktop::unavailable() {
  // `command -v` is built into the shell, hence std::system. The first program not found is the
  // one reported.
  for (const char* program : {"sway", "swaymsg", "grim"}) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      return std::string(program) + " is not installed (Debian packages sway, grim)";
    }
  }
  return std::nullopt;
}

// Returns only when sway is up and its socket names are known. The failures from the spawn onwards
// remove the folders themselves, since the destructor will not run after a throw.
WaylandDesktop::WaylandDesktop(WaylandDesktopOptions options) : options_(options) {
  // Under /tmp when switching users: the test's own TMPDIR may be where that user cannot go.
  std::string pattern =
      (runningAsRoot() ? fs::path("/tmp") : fs::temp_directory_path()) / "kelvanu-wayland.XXXXXX";
  // mkdtemp writes the real name over the X characters in `pattern`, which is why it serves as the
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // mkdtemp makes the folder 0700, which would shut out the desktop's user.
  chmod(root_.c_str(), 0755);
  // The XDG rules want a runtime folder that belongs to its user with mode 0700.
  runtime_ = makeFolder(root_ / "runtime", 0700, true);
  home_ = makeFolder(root_ / "home", 0700, true);
  work_ = makeFolder(root_ / "work", 0755, true);
  // This one stays with the test's user: the desktop's user may read and run what is in it but,
  // when the test is root, not change it.
  installed_ = makeFolder(root_ / "bin", 0755, false);

  // Run once sway takes clients: it writes what its children are told, then the test
  // knows the sockets.
  const fs::path readyScript = installed_ / "ready.sh";
  {
    std::ofstream script(readyScript);
    // The three lines go to a temporary name and are then moved. The rename happens in one step,
    // so the test cannot find `ready` with only part of its text.
    script << "#!/bin/sh\n"
              "printf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" \"$DISPLAY\" "
              ">\"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
  }
  chmod(readyScript.c_str(), 0755);
  const fs::path ready = work_ / "ready";
  const fs::path config = root_ / "sway.conf";
  {
    std::ofstream out(config);
    // For 1280 by 720 at scale 1.5 this line says "resolution 1280x720 scale 1.5". The window rule
    // further down puts the targets at kTargetArea, the very place their waitReady() compares
    // with.
    out << "output HEADLESS-1 resolution " << options_.width << "x" << options_.height << " scale "
        << formatScale(options_.scale) << "\n"
        << "xwayland " << (options_.xwayland ? "enable" : "disable") << "\n"
        << "for_window [title=\"^kelvanu-target\"] floating enable, border none, resize set "
        << kTargetArea.width << " " << kTargetArea.height << ", move position " << kTargetArea.x
        << " " << kTargetArea.y << "\n"
        << "exec " << readyScript.string() << " " << ready.string() << "\n";
  }
  chmod(config.c_str(), 0644);

  // Opened by the test and passed on as a descriptor: with the test running as root, the desktop's
  // user could not create a file in root_.
  const int log = open((root_ / "sway.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // These settings let sway run with one virtual output, drawing in software, on a machine without
  // a screen, graphics card or input devices.
  std::vector<std::string> env =
      environment({"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                   "WLR_HEADLESS_OUTPUTS=1"});
  std::erase_if(env, [](const std::string& e) { return e.rfind("WAYLAND_DISPLAY=", 0) == 0; });
  try {
    pid_ = spawnWith(asUser({"sway", "-c", config.string()}), env, work_, -1, log, log);
  } catch (...) {
    close(log);
    fs::remove_all(root_);
    throw;
  }
  close(log);
  // Ends early when sway dies, so a bad start does not cost the full ten seconds. The wait then
  // succeeds too, which is why the file is looked for once more below.
  const bool started = waitUntil([&] { return fs::exists(ready) || !running(); }, 10000ms);
  if (!started || !fs::exists(ready)) {
    // The log lies under root_, so it has to be read before the folders are removed.
    const std::string why = logTail();
    kill();
    fs::remove_all(root_);
    throw std::runtime_error("sway did not start: " + why);
  }
  // The order is that of the printf in ready.sh. An empty line, as an unset DISPLAY gives, makes
  // environment() leave that variable out.
  std::istringstream names(readFile(ready));
  std::getline(names, waylandDisplay_);
  std::getline(names, swaySocket_);
  std::getline(names, xDisplay_);
}

// Sway ends first, so that it does not write into folders being removed. The error_code form keeps
// a failed removal from throwing out of the destructor.
WaylandDesktop::~WaylandDesktop() {
  stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string WaylandDesktop::logTail() const {
  std::string text = log();
  if (text.size() > 4000) text = "..." + text.substr(text.size() - 4000);
  return text;
}

// Starts from a fixed list instead of the test's own environment, so the session the tests run in
// does not leak into the desktop; only the names in kPassedThrough are taken over. `extra` comes
// last and replaces what is already there.
std::vector<std::string> WaylandDesktop::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = {
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
      "HOME=" + home_.string(),
      "XDG_RUNTIME_DIR=" + runtime_.string(),
      "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
      "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
      "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
      "LANG=C.UTF-8",
      "LC_ALL=C.UTF-8",
      "NO_AT_BRIDGE=1",
      "GSETTINGS_BACKEND=memory",
  };
  if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
  if (!xDisplay_.empty()) env.push_back("DISPLAY=" + xDisplay_);
  for (const char* name : kPassedThrough) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& add : extra) {
    // The name keeps its equals sign and must match at the start, so "DISPLAY=:5" replaces DISPLAY
    // but leaves WAYLAND_DISPLAY alone.
    const std::string name = add.substr(0, add.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    // NAME= alone takes the variable away.
    if (add.size() > name.size() || add.find('=') == std::string::npos) env.push_back(add);
  }
  return env;
}

// setpriv replaces itself with the command, so the pid that spawnWith() returns is the program's
// own and can be signalled directly.
std::vector<std::string> WaylandDesktop::asUser(const std::vector<std::string>& argv) const {
  // Killed with the test even when the test is killed (a ctest timeout).
  std::vector<std::string> command = {"setpriv", "--pdeathsig", "SIGKILL"};
  if (runningAsRoot()) {
    for (const char* option : {"--reuid=65534", "--regid=65534", "--clear-groups"}) {
      command.emplace_back(option);
    }
  }
  command.emplace_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// Each source gets a numbered folder, bin/0 and then bin/1, so equal file names do not collide. A
// path asked for again returns the first copy, without any change made to the source since.
fs::path WaylandDesktop::install(const fs::path& source) {
  const fs::path absolute = fs::absolute(source);
  if (auto found = installedCopies_.find(absolute); found != installedCopies_.end()) {
    return found->second;
  }
  const fs::path folder =
      makeFolder(installed_ / std::to_string(installedCopies_.size()), 0755, false);
  const fs::path copy = folder / absolute.filename();
  fs::copy(absolute, copy,
           fs::is_directory(absolute) ? fs::copy_options::recursive : fs::copy_options::none);
  // Readable, and runnable where the original is, by anyone.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto mode = entry.status().permissions();
    // Folders carry this bit too, so copied ones stay open to the desktop's user.
    const bool runnable = (mode & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read |
                                      (runnable ? fs::perms::owner_exec | fs::perms::group_exec |
                                                      fs::perms::others_exec
                                                : fs::perms::none));
  }
  installedCopies_[absolute] = copy;
  return copy;
}

// Gathers standard output only; input and errors go to /dev/null. -1 covers a command that did not
// start, ran out of time or was ended by a signal. In the first two cases `output` is left as it
// was.
int WaylandDesktop::runToEnd(const std::vector<std::string>& argv, std::string* output,
                             std::chrono::milliseconds timeout) const {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid = -1;
  try {
    pid = spawnWith(asUser(argv), environment(), work_, -1, out[1], -1);
  } catch (...) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  // With this end still open here, the loop below would never see the output end.
  close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd p{out[0], POLLIN, 0};
  bool timedOut = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    // A timeout or an interrupted poll goes back to the clock check, which alone decides when to
    // give up. When the command closes its output, poll reports that as well, and read() then
    // gives 0.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (timedOut) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WaylandDesktop::swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string reply;
  return runToEnd(argv, &reply) == 0 ? reply : std::string();
}

Rect WaylandDesktop::windowRect(const std::string& title) const {
  // A node's "rect" comes before its "name" in sway's reply; "deco_rect" and "window_rect"
  // are told apart by the quote before "rect".
  const std::string tree = swaymsg({"-t", "get_tree"});
  // The title is put into the pattern as it is, so it must be one that JSON writes without
  // escapes.
  const auto name = tree.find("\"name\": \"" + title + "\"");
  if (name == std::string::npos) return {};
  // Searches backwards from the name for the nearest rectangle before it.
  const auto rect = tree.rfind("\"rect\": {", name);
  if (rect == std::string::npos) return {};
  Rect result;
  // A space in the pattern matches any run of whitespace, line breaks included, so the layout of
  // the reply may vary, but the order of the fields may not. All four numbers must be read.
  if (std::sscanf(tree.c_str() + rect,
                  "\"rect\": { \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d", &result.x,
                  &result.y, &result.width, &result.height) != 4) {
    return {};
  }
  return result;
}

bool WaylandDesktop::waitForWindow(const std::string& title, const Rect& where,
                                   std::chrono::milliseconds timeout) const {
  // Position and size must match exactly, so a window that is mapped but not yet in place keeps
  // the wait going. Each try runs swaymsg anew.
  return waitUntil([&] { return windowRect(title) == where; }, timeout);
}

Screenshot WaylandDesktop::screenshot() const {
  std::string data;
  if (runToEnd({"grim", "-t", "ppm", "-"}, &data) != 0) return {};
  return parsePpm(data);
}

// Also reaps sway when it has ended and clears pid_, so that later calls of kill() and stop()
// signal nobody.
bool WaylandDesktop::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

// Gives sway no chance to tidy up, unlike stop(). The blocking wait means that it is really gone
// on return.
void WaylandDesktop::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// True when sway ended within five seconds of SIGTERM, and also when it was not running at all.
// The destructor calls this too, so a test may stop sway earlier itself.
bool WaylandDesktop::stop() {
  bool ended = true;
  endProcess(pid_, 5000ms, &ended);
  pid_ = -1;
  return ended;
}

std::string WaylandDesktop::log() const {
  return readFile(root_ / "sway.log");
}

// --- VirtualPointer ------------------------------------------------------------------------

VirtualPointer::VirtualPointer(WaylandDesktop& desktop, bool withStamps)
    : process_(desktop,
               withStamps ? std::vector<std::string>{desktop.install(KELVANU_WAYLAND_POINTER), "-t"}
                          : std::vector<std::string>{desktop.install(KELVANU_WAYLAND_POINTER)},
               {}, UserProcess::Input::Pipe) {
  // Kept outside the lambda because takeLines() hands out each line once: a later try would not
  // see "ready" again.
  bool ready = false;
  waitUntil(
      [&] {
        for (const std::string& line : process_.takeLines()) {
          if (line == "ready") ready = true;
        }
        return ready || process_.exited();
      },
      5000ms);
  // process_ is already built at this point, so its destructor ends the client when this throws.
  if (!ready) throw std::runtime_error("the virtual pointer did not start: " + process_.errors());
}

// Returns once the line is in the pipe, not when the client has acted on it, and drops a failed
// write. Follow the commands with sync() to wait for the client's answer and to learn that it is
// gone.
void VirtualPointer::send(const std::string& line) {
  process_.write(line + "\n");
}

void VirtualPointer::move(int x, int y) {
  send("move " + std::to_string(x) + " " + std::to_string(y));
}
void VirtualPointer::press() {
  send("down");
}
void VirtualPointer::release() {
  send("up");
}
void VirtualPointer::click(int x, int y) {
  send("click " + std::to_string(x) + " " + std::to_string(y));
}
void VirtualPointer::wheel(int steps) {
  send("wheel " + std::to_string(steps));
}

// Each step waits for its sync(), so the moves are spread over time and do not pile up in the
// pipe. With steps 0 the button goes up where it went down.
void VirtualPointer::drag(int fromX, int fromY, int toX, int toY, int steps,
                          std::chrono::milliseconds interval) {
  move(fromX, fromY);
  press();
  sync();
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_for(interval);
    // Multiplying before dividing lets the last step land exactly on the target: from 100 to 200
    // in 4 steps gives 125, 150, 175 and 200.
    move(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    sync();
  }
  std::this_thread::sleep_for(interval);
  release();
  sync();
}

void VirtualPointer::park() {
  // The pointer client keeps moves on the output: this is its last pixel.
  move(1 << 20, 1 << 20);
  sync();
}

// Waits for the client's "ok" line. Other lines met on the way go to pending_, as takeLines() will
// not return them again and takeStamps() needs them. False means a timeout or a client that ended
// without answering.
bool VirtualPointer::sync(std::chrono::milliseconds timeout) {
  send("sync");
  bool ok = false;
  waitUntil(
      [&] {
        for (std::string& line : process_.takeLines()) {
          if (line == "ok") {
            ok = true;
          } else {
            pending_.push_back(std::move(line));
          }
        }
        return ok || process_.exited();
      },
      timeout);
  return ok;
}

// Lines put aside by sync() come before newly read ones, so the stamps stay in order. "sent 1234"
// yields 1234; lines of any other kind are dropped.
std::vector<long long> VirtualPointer::takeStamps() {
  for (std::string& line : process_.takeLines()) pending_.push_back(std::move(line));
  std::vector<long long> stamps;
  for (const std::string& line : pending_) {
    if (line.rfind("sent ", 0) == 0) stamps.push_back(std::atoll(line.c_str() + 5));
  }
  pending_.clear();
  return stamps;
}

// --- Target clients ------------------------------------------------------------------------

GtkEntryTarget::GtkEntryTarget(WaylandDesktop& desktop)
    : desktop_(desktop),
      process_(desktop,
               {"/usr/bin/python3", desktop.install(KELVANU_WAYLAND_ENTRY).string(),
                "kelvanu-target-entry"},
               {"GDK_BACKEND=wayland"}) {}

// Turns the entry program's lines into the fields below; the getters call it first, so they are up
// to date at each call. Focus and button lines are counted and key stamps collected, while a text
// line replaces the text before it.
void GtkEntryTarget::update() {
  for (const std::string& line : process_.takeLines()) {
    if (line.rfind("ready ", 0) == 0) {
      ready_ = true;
      displayKind_ = line.substr(6);
    } else if (line == "focus-in") {
      ++focusIns_;
    } else if (line == "focus-out") {
      ++focusOuts_;
    } else if (line == "button") {
      ++buttonPresses_;
    } else if (line.rfind("key ", 0) == 0) {
      keyStamps_.push_back(std::atoll(line.c_str() + 4));
    } else if (line.rfind("text ", 0) == 0) {
      text_ = line.substr(5);
    }
  }
}

// One time budget covers both waits: if the program is ready after 1200 of 5000 ms, its window has
// 3800 ms left to take its place. The first wait also ends when the process does, hence the second
// look at ready_.
bool GtkEntryTarget::waitReady(std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  const bool mapped = waitUntil(
      [this] {
        update();
        return ready_ || process_.exited();
      },
      timeout);
  const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start);
  return mapped && ready_ && desktop_.waitForWindow("kelvanu-target-entry", kTargetArea, left);
}

// The reference is to the member itself, which later calls change, so copy the text to compare it
// before and after. The same goes for keyStamps().
const std::string& GtkEntryTarget::text() {
  update();
  return text_;
}

int GtkEntryTarget::focusIns() {
  update();
  return focusIns_;
}

int GtkEntryTarget::focusOuts() {
  update();
  return focusOuts_;
}

int GtkEntryTarget::buttonPresses() {
  update();
  return buttonPresses_;
}

const std::vector<long long>& GtkEntryTarget::keyStamps() {
  update();
  return keyStamps_;
}

// The shell turns off line buffering and echo, so cat gets each key without waiting for Enter. The
// ready file is made only after stty has worked. Both paths are used in the command, so they must
// be initialised before process_.
FootTarget::FootTarget(WaylandDesktop& desktop)
    : desktop_(desktop),
      ready_(desktop.workDir() / "foot-ready"),
      file_(desktop.workDir() / "foot-typed"),
      process_(
          desktop,
          {"foot", "--app-id=kelvanu-target-foot", "--title=kelvanu-target-foot", "sh", "-c",
           "stty -icanon -echo && : >" + ready_.string() + " && exec cat >" + file_.string()}) {}

bool FootTarget::waitReady(std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  const bool running =
      waitUntil([this] { return fs::exists(ready_) || process_.exited(); }, timeout);
  const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start);
  // The file is checked again because the wait also ends when foot does. The window must then
  // reach its place in the time left.
  return running && fs::exists(ready_) &&
         desktop_.waitForWindow("kelvanu-target-foot", kTargetArea, left);
}

// Reads the file anew on each call. It is empty both before cat has started and before anything
// was typed, so poll it for the text expected.
std::string FootTarget::text() const {
  return readFile(file_);
}

}  // namespace desktop_test

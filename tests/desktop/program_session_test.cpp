// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program as a desktop program: a second start hands its request to the panel
// already running, the panel carries its icon, it comes back where it was, and it runs
// when started without standard streams.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

extern char** environ;

namespace {

using namespace desktop_test;
namespace fs = std::filesystem;

struct PanelWindow {
  Window id = 0;
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The program's top-level window named "Kelvanu", mapped or not.
std::optional<PanelWindow> findPanel(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<PanelWindow> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      XWindowAttributes attributes{};
      if (std::string(name) == "Kelvanu" && XGetWindowAttributes(display, children[i], &attributes))
        found = PanelWindow{children[i],      attributes.map_state == IsViewable,
                            attributes.x,     attributes.y,
                            attributes.width, attributes.height};
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

fs::path stateFile() {
  return fs::path(std::getenv("XDG_STATE_HOME")) / "kelvanu" / "place";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class ProgramSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "run through tests/desktop/with-xvfb (ctest does)";
    ASSERT_NE(std::getenv("XDG_STATE_HOME"), nullptr);
    session_ = std::make_unique<Session>();
  }

  Display* display() { return session_->display(); }

  // Runs `kelvanu ARGS` to its end, serving the loop meanwhile; its exit status.
  int runToEnd(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KELVANU_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv);
    EXPECT_TRUE(session_->runUntil([&] { return child.finished(); }, 10000ms));
    return child.exitStatus();
  }

  bool waitForViewable(bool viewable) {
    return session_->runUntil([&] {
      auto panel = findPanel(display());
      return panel && panel->viewable == viewable;
    });
  }

  std::unique_ptr<Session> session_;
};

TEST_F(ProgramSession, ALaterStartShowsTogglesOrRaisesTheRunningPanel) {
  KelvanuProcess first;
  ASSERT_TRUE(first.waitForPanel(*session_)) << first.output();
  struct Step {
    std::vector<std::string> args;
    bool viewable;
  };
  for (const auto& [args, viewable] : {
           Step{{"--toggle"}, false},
           Step{{"--toggle"}, true},
           Step{{"--toggle"}, false},
           Step{{}, true},
           Step{{}, true},
       }) {
    const std::string what = args.empty() ? "a plain start" : args.front();
    EXPECT_EQ(runToEnd(args), 0) << what;
    EXPECT_TRUE(waitForViewable(viewable))
        << what << " should leave the panel " << (viewable ? "shown" : "hidden");
  }
  // The later starts opened no panel of their own.
  int status = 0;
  EXPECT_FALSE(first.waitForExit(0ms, &status)) << "the first program ended";
}

TEST_F(ProgramSession, ALeftoverOfAKilledRunDoesNotStopTheNextStart) {
  {
    KelvanuProcess killed;
    ASSERT_TRUE(killed.waitForPanel(*session_)) << killed.output();
    killed.signal(SIGKILL);
    int status = 0;
    ASSERT_TRUE(killed.waitForExit(5000ms, &status));
  }
  ASSERT_TRUE(session_->runUntil([&] { return !findPanel(display()); }));
  KelvanuProcess next;
  EXPECT_TRUE(next.waitForPanel(*session_)) << next.output();
}

TEST_F(ProgramSession, PanelCarriesItsIconIn32And64Pixels) {
  KelvanuProcess kelvanu;
  ASSERT_TRUE(kelvanu.waitForPanel(*session_)) << kelvanu.output();
  auto panel = findPanel(display());
  ASSERT_TRUE(panel);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(
      XGetWindowProperty(display(), panel->id, XInternAtom(display(), "_NET_WM_ICON", False), 0,
                         1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data),
      Success);
  ASSERT_EQ(format, 32);
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> sides;
  for (unsigned long i = 0; i + 2 <= count;) {
    const unsigned long width = values[i], height = values[i + 1];
    ASSERT_EQ(width, height);
    ASSERT_LE(i + 2 + width * height, count);
    // The centre of the icon is one of the light keys' edges or the panel: opaque.
    // (Xlib hands 32-bit items over in longs, sign-extended.)
    EXPECT_EQ((values[i + 2 + (height / 2) * width + width / 2] >> 24) & 0xff, 0xffu) << width;
    // The corner lies outside the rounded panel: clear.
    EXPECT_EQ((values[i + 2] >> 24) & 0xff, 0u) << width;
    sides.push_back(width);
    i += 2 + width * height;
  }
  XFree(data);
  EXPECT_EQ(sides, (std::vector<unsigned long>{32, 64}));
}

TEST_F(ProgramSession, PanelComesBackWhereItWasWhenThatIsOnScreen) {
  // The screen is 1280 × 800: the centred panel is at 395, 308.
  struct Case {
    const char* name;
    std::string file;
    int x, y;
    bool complains;
  };
  const std::string header = "# Kelvanu: where the panel was when it last ran\n";
  for (const auto& [name, file, x, y, complains] : {
           Case{"a place on the screen", header + "x=100\ny=50\n", 100, 50, false},
           Case{"a place off every screen", header + "x=5000\ny=50\n", 395, 308, false},
           Case{"a place half off the screen", header + "x=1000\ny=50\n", 395, 308, false},
           Case{"a damaged file", std::string("\x01\xff garbage\n", 11), 395, 308, true},
       }) {
    writeFile(stateFile(), file);
    KelvanuProcess kelvanu;
    ASSERT_TRUE(kelvanu.waitForPanel(*session_)) << name << ": " << kelvanu.output();
    auto panel = findPanel(display());
    ASSERT_TRUE(panel) << name;
    EXPECT_EQ(panel->x, x) << name;
    EXPECT_EQ(panel->y, y) << name;
    kelvanu.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(kelvanu.waitForExit(5000ms, &status)) << name;
    const std::string output = kelvanu.output();
    EXPECT_EQ(output.find("place") != std::string::npos, complains) << name << ": " << output;
    EXPECT_EQ(output.find('\xff'), std::string::npos) << name << ": the file's bytes were echoed";
    ASSERT_TRUE(session_->runUntil([&] { return !findPanel(display()); })) << name;
  }
}

TEST_F(ProgramSession, APanelMovedByTheUserIsKeptForTheNextStart) {
  fs::remove(stateFile());
  {
    KelvanuProcess kelvanu;
    ASSERT_TRUE(kelvanu.waitForPanel(*session_)) << kelvanu.output();
    auto panel = findPanel(display());
    ASSERT_TRUE(panel);
    XMoveWindow(display(), panel->id, 220, 130);
    XFlush(display());
    // The place is written a moment after the panel stops moving.
    ASSERT_TRUE(session_->runUntil([&] {
      return readFile(stateFile()).find("x=220\ny=130\n") != std::string::npos;
    })) << readFile(stateFile());
  }
  ASSERT_TRUE(session_->runUntil([&] { return !findPanel(display()); }));
  KelvanuProcess again;
  ASSERT_TRUE(again.waitForPanel(*session_)) << again.output();
  auto panel = findPanel(display());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->x, 220);
  EXPECT_EQ(panel->y, 130);
}

TEST_F(ProgramSession, AZoomIsKeptForTheNextStartsAndASecondStartOrToggleChangesIt) {
  const fs::path zoomFile = stateFile().parent_path() / "zoom";
  fs::remove(zoomFile);
  auto panelSize = [&](int width, int height) {
    return session_->runUntil([&] {
      auto panel = findPanel(display());
      return panel && panel->viewable && panel->width == width && panel->height == height;
    });
  };
  auto lastSize = [&] {
    auto panel = findPanel(display());
    return panel ? std::to_string(panel->width) + "x" + std::to_string(panel->height) : "none";
  };
  {
    ChildProcess zoomed({KELVANU_PROGRAM, "--zoom=1.5"});
    EXPECT_TRUE(panelSize(735, 278)) << lastSize() << " " << zoomed.output();
  }
  ASSERT_TRUE(session_->runUntil([&] { return !findPanel(display()); }));
  {
    ChildProcess again({KELVANU_PROGRAM});
    EXPECT_TRUE(panelSize(735, 278)) << "the zoom was not kept: " << lastSize();
    // Given to a second start, the zoom changes the running panel, and is kept.
    EXPECT_EQ(runToEnd({"--zoom=2"}), 0);
    EXPECT_TRUE(panelSize(980, 370)) << lastSize();
    EXPECT_NE(readFile(zoomFile).find("zoom=2\n"), std::string::npos) << readFile(zoomFile);
    // With --toggle too: the panel takes the zoom as it hides, and shows at it.
    EXPECT_EQ(runToEnd({"--toggle", "--zoom=1.5"}), 0);
    EXPECT_TRUE(session_->runUntil([&] {
      auto panel = findPanel(display());
      return !panel || !panel->viewable;
    })) << "the toggle did not hide the panel";
    EXPECT_EQ(runToEnd({"--toggle"}), 0);
    EXPECT_TRUE(panelSize(735, 278)) << "the toggle's zoom was not taken: " << lastSize();
  }
  fs::remove(zoomFile);
}

TEST_F(ProgramSession, ManyStartsAtOnceGiveOnePanelAndAllEndWellAndTheDisplayIsOneSession) {
  KelvanuProcess first;
  ASSERT_TRUE(first.waitForPanel(*session_)) << first.output();
  std::vector<std::unique_ptr<ChildProcess>> starts;
  for (int i = 0; i < 50; ++i)
    starts.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{KELVANU_PROGRAM}));
  ASSERT_TRUE(session_->runUntil(
      [&] {
        return std::all_of(starts.begin(), starts.end(),
                           [](auto& start) { return start->finished(); });
      },
      30000ms));
  for (const auto& start : starts) EXPECT_EQ(start->exitStatus(), 0) << start->output();

  // The same display, however DISPLAY spells it, is the running panel's session.
  const std::string display = std::getenv("DISPLAY");
  const std::string number = display.substr(display.rfind(':') + 1);
  for (const std::string& spelling : {":" + number + ".0", "unix:" + number}) {
    ChildProcess start({"/usr/bin/env", "DISPLAY=" + spelling, KELVANU_PROGRAM});
    ASSERT_TRUE(session_->runUntil([&] { return start.finished(); }, 10000ms)) << spelling;
    EXPECT_EQ(start.exitStatus(), 0) << spelling << ": " << start.output();
  }
  int status = 0;
  EXPECT_FALSE(first.waitForExit(0ms, &status)) << "the first program ended";
}

TEST_F(ProgramSession, SaysWhichFontPackageToInstallWhenNoFontHasTheLetters) {
  // A font configuration that knows no font at all.
  const fs::path config = fs::path(std::getenv("XDG_STATE_HOME")) / "no-fonts.conf";
  writeFile(config,
            "<?xml version=\"1.0\"?>\n<fontconfig><dir>/nonexistent</dir>"
            "<cachedir>" +
                (config.parent_path() / "font-cache").string() + "</cachedir></fontconfig>\n");
  const std::string line = "install the package fonts-liberation2\n";
  {
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    KelvanuProcess kelvanu;
    unsetenv("FONTCONFIG_FILE");
    EXPECT_TRUE(session_->runUntil([&] {
      return kelvanu.output().find(line) != std::string::npos;
    })) << kelvanu.output();
    // It goes on: the panel is there, with empty boxes for keys.
    EXPECT_TRUE(waitForViewable(true));
    int status = 0;
    EXPECT_FALSE(kelvanu.waitForExit(0ms, &status)) << kelvanu.output();
  }
  ASSERT_TRUE(session_->runUntil([&] { return !findPanel(display()); }));

  // With the system's fonts it says nothing.
  KelvanuProcess usual;
  ASSERT_TRUE(usual.waitForPanel(*session_)) << usual.output();
  session_->runFor(1500ms);
  EXPECT_EQ(usual.output(), "");
}

// The libraries and files a running program has mapped, one path a line.
std::string mappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line, files;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) files += line.substr(slash) + "\n";
  }
  return files;
}

// The first start lays its text out through the text module and keeps it; a later one
// draws from what was kept, past the font check, without Pango and its libraries and
// without reading fontconfig's configuration or caches.
TEST_F(ProgramSession, ALaterStartDrawsTheKeptTextWithoutPangoOrFontconfig) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(cache, nullptr) << "run through tests/desktop/with-xvfb (ctest does)";
  const fs::path kept = fs::path(cache) / "kelvanu" / "text-layouts";
  fs::remove(kept);
  std::string firstFiles;
  {
    KelvanuProcess first;
    ASSERT_TRUE(first.waitForPanel(*session_)) << first.output();
    // Past the font check.
    session_->runFor(1500ms);
    firstFiles = mappedFiles(first.pid());
    EXPECT_EQ(first.output(), "");
  }
  EXPECT_NE(firstFiles.find("libkelvanu-pango-text.so"), std::string::npos) << firstFiles;
  struct stat info;
  ASSERT_EQ(::stat(kept.c_str(), &info), 0) << "nothing kept in " << kept;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(session_->runUntil([&] { return !findPanel(display()); }));

  KelvanuProcess later;
  ASSERT_TRUE(later.waitForPanel(*session_)) << later.output();
  session_->runFor(1500ms);
  const std::string files = mappedFiles(later.pid());
  for (const char* library : {"libkelvanu-pango-text.so", "libpango", "libharfbuzz", "libfribidi",
                              "libthai", "libglib", "libgobject", "libgio"})
    EXPECT_EQ(files.find(library), std::string::npos) << library << " is mapped:\n" << files;
  // Fontconfig maps its caches once it is set up.
  EXPECT_EQ(files.find("/fontconfig/"), std::string::npos) << files;
  EXPECT_EQ(later.output(), "");
}

TEST_F(ProgramSession, RunsWhenStartedWithoutStandardStreams) {
  // A state folder that cannot be made: once the panel has its place, the program says on
  // standard error that it cannot keep it, long after its first files and pipes are open.
  const fs::path blocker = fs::path(std::getenv("XDG_STATE_HOME")) / "blocker";
  writeFile(blocker, "a file where a folder should be\n");
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0) environment.emplace_back(*e);
  environment.push_back("XDG_STATE_HOME=" + (blocker / "state").string());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addclose(&actions, fd);
  char program[] = KELVANU_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  EXPECT_TRUE(waitForViewable(true));
  // Still running after it wrote its message (a moment after the panel settled), and it
  // answers a later start.
  session_->runFor(1500ms);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended";
  EXPECT_EQ(runToEnd({"--toggle"}), 0);
  EXPECT_TRUE(waitForViewable(false));
  kill(pid, SIGTERM);
  const bool ended = session_->runUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; });
  EXPECT_TRUE(ended) << "the program did not end on SIGTERM";
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace

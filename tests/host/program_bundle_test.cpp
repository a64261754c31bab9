// SPDX-License-Identifier: GPL-3.0-or-later
// The program started from a copy of the build's bundle whose UI library is damaged: it
// ends with one line naming the library and status 1, before any display is opened and
// without the library ever being mapped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProgramBundleTest, ADamagedUILibraryIsOneLineNamingItAndStatusOne) {
  const fs::path build = KELVANU_BUNDLE_DIR;
  const std::string library = readWhole(build / "libApp.so");
  ASSERT_GT(library.size(), 20'000u) << "the build's libApp.so is missing or tiny";
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no library at all
    const char* fault;
  };
  const Case cases[] = {
      {"truncated to half its size", library.substr(0, library.size() / 2), "truncated or damaged"},
      {"text with control bytes", std::string("\x1b]0;owned\x07\xff") + std::string(100, 'x'),
       "not a library"},
      {"missing", std::nullopt, "missing"},
  };
  const fs::path bundle =
      fs::path(::testing::TempDir()) / ("kelvanu-bundle-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    fs::remove_all(bundle);
    fs::create_directories(bundle);
    // The program is copied, so that it finds this folder as its bundle; the rest is linked.
    fs::copy_file(build / "kelvanu", bundle / "kelvanu");
    for (const char* name :
         {"libkelvanu-engine.so", "libkelvanu-pango-text.so", "Info.plist", "MainMenu.interface"})
      fs::create_symlink(build / name, bundle / name);
    if (c.bytes) std::ofstream(bundle / "libApp.so", std::ios::binary) << *c.bytes;

    const fs::path err = bundle / "err";
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR= " + (bundle / "kelvanu").string() +
        " 2>" + err.string() + " </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.name << ": ended by a signal, " << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << c.name;
    std::string said = readWhole(err);
    // Without a runtime folder the program says so first; that line is not about the bundle.
    if (said.find("XDG_RUNTIME_DIR") != std::string::npos) said = said.substr(said.find('\n') + 1);
    EXPECT_TRUE(said.starts_with("kelvanu: " + (bundle / "libApp.so").string() + ": ")) << said;
    EXPECT_NE(said.find(c.fault), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << c.name;
    EXPECT_EQ(said.find('\xff'), std::string::npos) << c.name;
  }
  fs::remove_all(bundle);
}

// A backend module missing from the bundle or damaged there: the line names it, and the
// program goes on to the next backend as it would without that one (here, with no display
// to reach, to the end: status 1).
TEST(ProgramBundleTest, ABackendModuleMissingOrDamagedIsNamedInTheLineAndTheNextOneTried) {
#ifndef KELVANU_HAS_X11_MODULE
  GTEST_SKIP() << "this build has no X11 backend, the one tried last";
#endif
  const fs::path build = KELVANU_BUNDLE_DIR;
  const std::string x11Module = readWhole(build / "libkelvanu-x11.so");
  ASSERT_GT(x11Module.size(), 100'000u) << "the build's X11 module is missing or tiny";
  struct Case {
    const char* name;
    const char* module;                // the module taken away or replaced
    std::optional<std::string> bytes;  // nullopt: no module at all
    const char* environment;
    // What standard error holds, in this order, the bundle's folder written as @.
    std::vector<std::string> lines;
  };
  std::vector<Case> cases = {
      {"X11 module missing",
       "libkelvanu-x11.so",
       std::nullopt,
       "",
       {"kelvanu: the X11 backend cannot be loaded (@/libkelvanu-x11.so: missing)"}},
      {"X11 module truncated",
       "libkelvanu-x11.so",
       x11Module.substr(0, x11Module.size() / 2),
       "",
       {"kelvanu: the X11 backend cannot be loaded (@/libkelvanu-x11.so: truncated or damaged"}},
      {"X11 module without its entry",
       "libkelvanu-x11.so",
       readWhole(build / "libApp.so"),
       "",
       {"kelvanu: the X11 backend cannot be loaded (@/libkelvanu-x11.so: no entry "
        "kelvanuX11Backend)"}},
  };
#ifdef KELVANU_HAS_WAYLAND_MODULES
  cases.push_back(
      {"Wayland module missing",
       "libkelvanu-wayland.so",
       std::nullopt,
       "WAYLAND_DISPLAY=kelvanu-no-such-display",
       {"kelvanu: @/libkelvanu-wayland.so: missing, and there is no X display either"}});
  cases.push_back({"KDE module missing",
                   "libkelvanu-kde.so",
                   std::nullopt,
                   "WAYLAND_DISPLAY=kelvanu-no-such-display",
                   {"kelvanu: @/libkelvanu-kde.so: missing; carrying on without the KDE Plasma "
                    "route",
                    "kelvanu: cannot connect to the Wayland compositor at "}});
#endif
  const fs::path bundle =
      fs::path(::testing::TempDir()) / ("kelvanu-modules-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    fs::remove_all(bundle);
    fs::create_directories(bundle / "runtime");
    fs::permissions(bundle / "runtime", fs::perms::owner_all);
    // The program is copied, so that it finds this folder as its bundle; the rest is linked.
    fs::copy_file(build / "kelvanu", bundle / "kelvanu");
    for (const auto& file : fs::directory_iterator(build)) {
      const std::string name = file.path().filename().string();
      if (name != "kelvanu" && name != c.module) fs::create_symlink(file.path(), bundle / name);
    }
    if (c.bytes) std::ofstream(bundle / c.module, std::ios::binary) << *c.bytes;

    const fs::path err = bundle / "err";
    const std::string command = std::string(
                                    "env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET "
                                    "-u KELVANU_BACKEND XDG_RUNTIME_DIR=") +
                                (bundle / "runtime").string() + " " + c.environment + " " +
                                (bundle / "kelvanu").string() + " 2>" + err.string() +
                                " </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.name << ": ended by a signal, " << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << c.name;
    const std::string said = readWhole(err);
    std::istringstream lines(said);
    std::string line;
    for (std::string expected : c.lines) {
      if (const auto at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, bundle.string());
      ASSERT_TRUE(std::getline(lines, line)) << c.name << ": " << said;
      EXPECT_TRUE(line.starts_with(expected)) << c.name << ": " << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << c.name << ": a line too many: " << said;
  }
  fs::remove_all(bundle);
}

// An interface file that makes no window would leave a program with nothing to show
// holding the session, so that no later start could show a panel either.
TEST(ProgramBundleTest, AnInterfaceFileThatMakesNoWindowEndsWithOneLineAndStatusOne) {
  const fs::path build = KELVANU_BUNDLE_DIR;
  const fs::path bundle =
      fs::path(::testing::TempDir()) / ("kelvanu-no-window-" + std::to_string(::getpid()));
  fs::remove_all(bundle);
  fs::create_directories(bundle / "runtime");
  fs::permissions(bundle / "runtime", fs::perms::owner_all);
  fs::copy_file(build / "kelvanu", bundle / "kelvanu");
  for (const char* name :
       {"libkelvanu-engine.so", "libkelvanu-pango-text.so", "Info.plist", "libApp.so"})
    fs::create_symlink(build / name, bundle / name);
  std::ofstream(bundle / "MainMenu.interface") << "object   id=delegate class=AppDelegate\n"
                                                  "delegate id=delegate\n";
  const fs::path err = bundle / "err";
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + (bundle / "runtime").string() +
      " timeout 20 " + (bundle / "kelvanu").string() + " 2>" + err.string() +
      " </dev/null >/dev/null";
  // Twice: the first run holds no session once it has ended.
  for (int run = 0; run < 2; ++run) {
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << "run " << run;
    const std::string said = readWhole(err);
    EXPECT_EQ(said,
              "kelvanu: the bundle's interface file makes no window: there is no panel to "
              "show\n");
  }
  fs::remove_all(bundle);
}

}  // namespace
}  // namespace host

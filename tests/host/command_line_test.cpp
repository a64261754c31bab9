// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: what each one asks for, and the program's answer to it,
// run as a user runs it (no display is needed for any of these).
#include "host/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace host {
namespace {

using Action = CommandLine::Action;
using Autostart = CommandLine::Autostart;

CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kelvanu");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, ReadsEachOptionTheGnuWay) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    Autostart autostart;
  };
  for (const auto& [args, action, autostart] : {
           Case{{}, Action::Run, Autostart::On},
           Case{{"--help"}, Action::Help, Autostart::On},
           Case{{"--he"}, Action::Help, Autostart::On},
           Case{{"--version"}, Action::Version, Autostart::On},
           Case{{"--toggle"}, Action::Toggle, Autostart::On},
           Case{{"--t"}, Action::Toggle, Autostart::On},
           Case{{"--autostart=on"}, Action::Autostart, Autostart::On},
           Case{{"--autostart=off"}, Action::Autostart, Autostart::Off},
           Case{{"--autostart", "off"}, Action::Autostart, Autostart::Off},
           Case{{"--toggle", "--help"}, Action::Help, Autostart::On},
           Case{{"--toggle", "--"}, Action::Toggle, Autostart::On},
       }) {
    const CommandLine line = parse(args);
    std::string what;
    for (const char* arg : args) what += std::string(arg) + " ";
    EXPECT_EQ(line.error, "") << what;
    EXPECT_EQ(line.action, action) << what;
    if (action == Action::Autostart) {
      EXPECT_EQ(line.autostart, autostart) << what;
    }
  }
}

TEST(CommandLineTest, NamesWhatIsWrongInOneLine) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  for (const auto& [args, error] : {
           Case{{"--bogus"}, "unknown option '--bogus'"},
           Case{{"-x"}, "unknown option '-x'"},
           Case{{"-"}, "unexpected argument '-'"},
           Case{{"file.txt"}, "unexpected argument 'file.txt'"},
           Case{{"--", "--help"}, "unexpected argument '--help'"},
           Case{{"--autostart"}, "option '--autostart' needs a value"},
           Case{{"--autostart=yes"}, "option '--autostart' takes on or off, not 'yes'"},
           Case{{"--help=please"}, "option '--help' takes no value"},
           Case{{"--"}, ""},
           Case{{"--toggle", "--autostart=on"}, "cannot be given together"},
           Case{{"--\x1b[2J\xff"}, "unknown option '--\\x1b[2J\\xff'"},
       }) {
    const CommandLine line = parse(args);
    EXPECT_NE(line.error.find(error), std::string::npos) << error << " / " << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
  }
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the built program with `arguments` (already quoted for the shell) and no display.
ProgramRun runProgram(const std::string& arguments, const std::string& environment = "") {
  // One folder per test process: ctest runs the tests of this file side by side.
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("kelvanu-options-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto out = folder / "out", err = folder / "err";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " +
                              KELVANU_PROGRAM + " " + arguments + " >" + out.string() + " 2>" +
                              err.string() + " </dev/null";
  ProgramRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

TEST(ProgramOptionsTest, AnswersBeforeOpeningAnyDisplay) {
  struct Case {
    const char* arguments;
    int status;
    const char* out;  // What standard output begins with.
    const char* err;  // What standard error begins with.
  };
  for (const auto& [arguments, status, out, err] : {
           Case{"--help", 0, "Usage: kelvanu [OPTION]\n", ""},
           Case{"--version", 0, "kelvanu " KELVANU_VERSION "\n", ""},
           Case{"--bogus", 2, "", "kelvanu: unknown option '--bogus'\nUsage: kelvanu [OPTION]\n"},
           Case{"extra", 2, "", "kelvanu: unexpected argument 'extra'\nUsage: kelvanu"},
           Case{"--autostart=maybe", 2, "", "kelvanu: option '--autostart' takes on or off"},
       }) {
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.status, status) << arguments << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with(out)) << arguments << ": " << run.out;
    EXPECT_TRUE(run.err.starts_with(err)) << arguments << ": " << run.err;
    if (*out == '\0') {
      EXPECT_EQ(run.out, "") << arguments;
    }
    if (*err == '\0') {
      EXPECT_EQ(run.err, "") << arguments;
    }
  }
  // The usage on standard output and on standard error is the same text.
  EXPECT_EQ(runProgram("--help").out, usageText("kelvanu"));
}

TEST(ProgramOptionsTest, AutostartWritesAValidEntryAndRemovesIt) {
  const auto config = std::filesystem::path(::testing::TempDir()) /
                      ("kelvanu-config-" + std::to_string(::getpid()));
  std::filesystem::remove_all(config);
  const std::string environment = "XDG_CONFIG_HOME=" + config.string();
  const auto entry = config / "autostart" / "org.kelvanu.Kelvanu.desktop";

  ASSERT_EQ(runProgram("--autostart=on", environment).status, 0);
  ASSERT_TRUE(std::filesystem::exists(entry));
  const std::string text = slurp(entry);
  EXPECT_NE(text.find("Exec=\"" + std::filesystem::canonical(KELVANU_PROGRAM).string() + "\"\n"),
            std::string::npos)
      << text;
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate " + entry.string()).c_str()), 0);
  } else {
    ADD_FAILURE() << "desktop-file-validate (Debian package desktop-file-utils) is missing";
  }
  // Writing it again replaces it; removing it twice is no fault.
  EXPECT_EQ(runProgram("--autostart=on", environment).status, 0);
  EXPECT_EQ(runProgram("--autostart=off", environment).status, 0);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(runProgram("--autostart=off", environment).status, 0);

  // A config folder that cannot be made: one line naming it, status 1.
  const auto blocker = std::filesystem::path(::testing::TempDir()) /
                       ("kelvanu-blocker-" + std::to_string(::getpid()));
  std::ofstream(blocker) << "a file\n";
  const ProgramRun blocked = runProgram("--autostart=on", "XDG_CONFIG_HOME=" + blocker.string());
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find(blocker.string()), std::string::npos) << blocked.err;
  EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1) << blocked.err;
  std::filesystem::remove_all(config);
  std::filesystem::remove(blocker);
}

}  // namespace
}  // namespace host

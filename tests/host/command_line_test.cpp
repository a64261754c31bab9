// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: what each one asks for, and the program's answer to it,
// run as a user runs it (no display is needed for any of these).
#include "host/command_line.h"
#include "host/user_files.h"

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

// Puts a program name in front, as main would receive it, so a test lists only the arguments a
// user types. The array has no closing null pointer, so the parser has to stop at the count it is
// given.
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
  // Long options may be shortened, as --he and --t are. Help wins over --toggle even when it comes
  // second, -hV answers with the help, and --zoom may accompany --toggle, while a closing --
  // changes nothing.
  for (const auto& [args, action, autostart] : {
           Case{{}, Action::Run, Autostart::On},
           Case{{"--help"}, Action::Help, Autostart::On},
           Case{{"-h"}, Action::Help, Autostart::On},
           Case{{"-V"}, Action::Version, Autostart::On},
           Case{{"-hV"}, Action::Help, Autostart::On},
           Case{{"--zoom=2", "--toggle"}, Action::Toggle, Autostart::On},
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
    // The arguments joined into one text, so that a failure tells which row it came from.
    std::string what;
    for (const char* arg : args) what += std::string(arg) + " ";
    EXPECT_EQ(line.error, "") << what;
    EXPECT_EQ(line.action, action) << what;
    // In the other rows the autostart value only fills the field; nothing is claimed about it
    // there.
    if (action == Action::Autostart) {
      EXPECT_EQ(line.autostart, autostart) << what;
    }
  }
}

TEST(CommandLineTest, ReadsTheZoomInTheCForm) {
  struct Case {
    const char* argument;
    double zoom;
  };
  // 0.75 and 3 are the two ends of the accepted range, so both ends count as inside it. --zo shows
  // that a shortened name can still carry a value after the equals sign.
  for (const auto& [argument, zoom] : {Case{"--zoom=0.75", 0.75}, Case{"--zoom=3", 3.0},
                                       Case{"--zoom=1.5", 1.5}, Case{"--zo=2", 2.0}}) {
    const CommandLine line = parse({argument});
    EXPECT_EQ(line.error, "") << argument;
    // Has to be an ASSERT: the next line dereferences the optional, so an empty one must end the
    // test here.
    ASSERT_TRUE(line.zoom) << argument;
    EXPECT_DOUBLE_EQ(*line.zoom, zoom) << argument;
  }
  // Without the option the zoom stays empty, which keeps "not asked for" apart from any number.
  EXPECT_FALSE(parse({}).zoom);
  // --help and --version answer and do nothing else.
  EXPECT_FALSE(parse({"--zoom=2", "--help"}).zoom);
}

TEST(CommandLineTest, NamesWhatIsWrongInOneLine) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // Two rows turn on position: after -- even --help is a plain argument, and in -hx the valid h
  // does not save the line from the unknown x.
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
           Case{{"-hx"}, "unknown option '-x'"},
           Case{{"--zoom"}, "option '--zoom' needs a value"},
           Case{{"--zoom=4"}, "option '--zoom' takes a number from 0.75 to 3, not '4'"},
           Case{{"--zoom=0.5"}, "takes a number from 0.75 to 3, not '0.5'"},
           Case{{"--zoom=1,5"}, "not '1,5'"},
           Case{{"--zoom=nan"}, "not 'nan'"},
           Case{{"--zoom="}, "not ''"},
           Case{{"--zoom=2", "--autostart=on"}, "cannot be given together"},
           Case{{"--\x1b[2J\xff"}, "unknown option '--\\x1b[2J\\xff'"},
       }) {
    const CommandLine line = parse(args);
    // A search, not an equality, so a row may give just the telling part of the message, such as
    // "not '1,5'". An empty expected text matches whatever the error is.
    EXPECT_NE(line.error.find(error), std::string::npos) << error << " / " << line.error;
    // Must hold for odd bytes too: the escape byte in the last row is expected as the four visible
    // characters \x1b, so an argument cannot steer the terminal or break the line.
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
  }
}

// A status of -1 means that no exit code was obtained, which no expected status equals.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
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
  // Must come before the command runs, since the shell opens the two output files itself and does
  // not create folders.
  std::filesystem::create_directories(folder);
  const auto out = folder / "out", err = folder / "err";
  // The extra environment stands between env and the program, where env takes NAME=VALUE words;
  // when a name occurs twice, the later one holds. The paths go in unquoted, so they must hold no
  // spaces or shell characters. Standard input is /dev/null, so the program cannot sit waiting for
  // a key.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " +
                              KELVANU_PROGRAM + " " + arguments + " >" + out.string() + " 2>" +
                              err.string() + " </dev/null";
  ProgramRun run;
  const int raw = std::system(command.c_str());
  // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
  // WEXITSTATUS turns it back into 2.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Both files are overwritten by the next run in this process, so their text is copied into the
  // result now.
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

TEST(ProgramOptionsTest, AnswersBeforeOpeningAnyDisplay) {
  struct Case {
    const char* arguments;
    int status;
    const char* out;  // What standard output begins with.
    const char* err;  // All of standard error.
  };
  const char* const tryHelp = "Try 'kelvanu --help' for more information.\n";
  // KELVANU_VERSION is joined to its neighbours by the compiler, so it has to be defined as a
  // string literal.
  for (const auto& [arguments, status, out, err] : {
           Case{"--help", 0, "Usage: kelvanu [OPTION]\n", ""},
           Case{"-h", 0, "Usage: kelvanu [OPTION]\n", ""},
           Case{"--version", 0, "kelvanu " KELVANU_VERSION "\nCopyright (C) 2026 ", ""},
           Case{"-V", 0, "kelvanu " KELVANU_VERSION "\n", ""},
           Case{"--bogus", 2, "", "kelvanu: unknown option '--bogus'\n"},
           Case{"extra", 2, "", "kelvanu: unexpected argument 'extra'\n"},
           Case{"--autostart=maybe", 2, "",
                "kelvanu: option '--autostart' takes on or off, not 'maybe'\n"},
       }) {
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.status, status) << arguments << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with(out)) << arguments << ": " << run.out;
    // Every text starts with the empty string, so the check above proves nothing for these rows;
    // an error must leave standard output entirely empty.
    if (*out == '\0') {
      EXPECT_EQ(run.out, "") << arguments;
    }
    // A wrong command line is one line naming the fault, then where to read more.
    EXPECT_EQ(run.err, status == 2 ? std::string(err) + tryHelp : std::string(err)) << arguments;
  }
  // The table looks only at how the help begins; here the whole output must equal what usageText
  // builds in this process.
  EXPECT_EQ(runProgram("--help").out, usageText("kelvanu"));
  const std::string version = runProgram("--version").out;
  for (const char* line : {"License GPLv3+", "This is free software", "There is NO WARRANTY"})
    EXPECT_NE(version.find(line), std::string::npos) << line << " in " << version;
}

TEST(ProgramOptionsTest, AnAnswerThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    // Writes to /dev/full fail as on a full disk. A short text may sit in a buffer until it is
    // flushed, so the program has to notice a failed flush too. runProgram is no use here, as it
    // sends standard output to a file of its own.
    const int raw = std::system((std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                                 KELVANU_PROGRAM + " " + option + " >/dev/full 2>/dev/null")
                                    .c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << option;
    // 1 stands for an answer that failed, as opposed to 2 for a wrong command line.
    EXPECT_EQ(WEXITSTATUS(raw), 1) << option;
  }
}

// Private copies of the French and Wolof locales, made with localedef from the system's locale
// sources, so that the test needs no locale installed system-wide.
std::filesystem::path privateLocales() {
  // The static is initialised once per process, so localedef runs on the first call and later
  // calls get the same folder.
  static const std::filesystem::path folder = [] {
    const auto made = std::filesystem::path(::testing::TempDir()) /
                      ("kelvanu-locales-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    for (const std::string locale : {"fr_FR", "wo_SN"}) {
      // Because the output name contains slashes, localedef writes a folder there instead of
      // adding to the system's locale archive. Its exit status is ignored, since it can be nonzero
      // for mere warnings; the caller checks that the folders exist.
      const std::string command = "localedef -i " + locale + " -f UTF-8 " +
                                  (made / (locale + ".UTF-8")).string() + " >/dev/null 2>&1";
      (void)std::system(command.c_str());
    }
    return made;
  }();
  return folder;
}

TEST(ProgramOptionsTest, SpeaksFrenchWhenTheLocaleAsksForIt) {
  const auto locales = privateLocales();
  for (const char* locale : {"fr_FR.UTF-8", "wo_SN.UTF-8"})
    ASSERT_TRUE(std::filesystem::exists(locales / locale))
        << "localedef could not make " << locale << " (Debian package locales)";
  struct Case {
    const char* environment;
    bool french;
  };
  // LANG chooses the locale and LANGUAGE the order of preferred translations, so LANGUAGE=en
  // brings English back even under a French LANG.
  for (const auto& [environment, french] : {
           Case{"LANG=fr_FR.UTF-8", true},
           Case{"LANG=fr_FR.UTF-8 LANGUAGE=wo_SN:fr", true},
           // Wolof with no Wolof translation falls back to French, not English.
           Case{"LANG=fr_FR.UTF-8 LANGUAGE=wo_SN", true},
           Case{"LANG=wo_SN.UTF-8", true},
           Case{"LANG=fr_FR.UTF-8 LANGUAGE=en", false},
           Case{"LANG=C", false},
       }) {
    // An empty LC_ALL or LC_MESSAGES counts as unset, so values inherited from the tester's
    // session cannot outrank LANG. LOCPATH points the C library at the private locales. The row's
    // own settings come last so that its LANGUAGE replaces the empty one.
    const std::string settings =
        "LC_ALL= LC_MESSAGES= LANGUAGE= LOCPATH=" + locales.string() + " " + environment;
    const ProgramRun help = runProgram("--help", settings);
    EXPECT_EQ(help.status, 0) << environment;
    // Comparing with the flag tests both ways: the English rows fail if the French heading
    // appears.
    EXPECT_EQ(help.out.starts_with("Utilisation : kelvanu [OPTION]\n"), french)
        << environment << ": " << help.out;
    EXPECT_EQ(help.out.find("--zoom=FACTEUR") != std::string::npos, french) << environment;

    const ProgramRun wrong = runProgram("--bogus", settings);
    EXPECT_EQ(wrong.status, 2) << environment;
    // Only the wording is translated; the program's name, the quoted option and the exit status
    // stay the same in both languages.
    EXPECT_EQ(wrong.err, french ? "kelvanu: option inconnue '--bogus'\n"
                                  "Essayez « kelvanu --help » pour plus d'informations.\n"
                                : "kelvanu: unknown option '--bogus'\n"
                                  "Try 'kelvanu --help' for more information.\n")
        << environment;
  }
}

// The Exec value read back the way a Desktop Entry reader reads it: the string
// escapes first, then the quoting of the one argument.
std::string readExecArgument(const std::string& value) {
  std::string unescaped;
  // First pass, the string escapes. A backslash in the path is doubled by each of the two layers:
  // four in the file become two here and one in the next loop. A lone backslash at the very end is
  // kept as it is.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const char next = value[++i];
    unescaped += next == 'n'   ? '\n'
                 : next == 't' ? '\t'
                 : next == 'r' ? '\r'
                 : next == 's' ? ' '
                               : next;
  }
  std::string argument;
  // The question mark equals none of the tested paths, so an unquoted value shows up as a
  // mismatch. The size check keeps a single quote mark from passing as both the opening and the
  // closing one.
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return "?";
  // Walks between the two quote marks, taking whatever follows a backslash literally, which
  // restores quotes, dollar signs and backticks.
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\') ++i;
    argument += unescaped[i];
  }
  std::string path;
  // Skips the character after each percent sign, whatever it is. A path with %f written without
  // doubling would come back without its f and fail the comparison.
  for (std::size_t i = 0; i < argument.size(); ++i) {
    path += argument[i];
    if (argument[i] == '%') ++i;  // "%%" is one '%'
  }
  return path;
}

TEST(AutostartEntryTest, AnyProgramPathIsWrittenSoThatItReadsBackWhole) {
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("kelvanu-entries-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The shell's "command -v" exits with 0 only when the tool is found. Its absence fails the test,
  // but the read-back checks still run.
  const bool validator = std::system("command -v desktop-file-validate >/dev/null") == 0;
  EXPECT_TRUE(validator) << "desktop-file-validate (Debian package desktop-file-utils) is missing";
  for (const char* path :
       {"/usr/bin/kelvanu", "/opt/my programs/kelvanu", "/opt/back\\slash/kelvanu",
        "/opt/two\\\\slashes/kelvanu", "/opt/new\nline/kelvanu", "/opt/tab\there/kelvanu",
        "/opt/\"quoted\"/kelvanu", "/opt/$HOME/`id`/kelvanu", "/opt/100%/kelvanu",
        "/opt/%f/kelvanu", "/opt/logiciels-\u00e9t\u00e9/kelvanu"}) {
    const auto entry = autostartEntry(path);
    ASSERT_TRUE(entry) << path;
    // The leading newline ties the match to the start of a line, so a key that merely ends in
    // Exec, such as TryExec, is not taken for it.
    const auto exec = entry->find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    const auto end = entry->find('\n', exec + 1);
    // 6 is the length of the newline plus "Exec=". With exec at 10 and end at 40, the value starts
    // at 16 and is 24 characters long. A raw line break in the path would cut it short here, so it
    // has to be written as an escape.
    EXPECT_EQ(readExecArgument(entry->substr(exec + 6, end - exec - 6)), path) << *entry;
    if (validator) {
      const auto file = folder / "org.kelvanu.Kelvanu.desktop";
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file before the validator reads it.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << *entry;
      EXPECT_EQ(std::system(("desktop-file-validate " + file.string() + " >&2").c_str()), 0)
          << *entry;
    }
  }
  // What no entry can hold is refused, never written half.
  for (const std::string& path :
       {std::string("/opt/bell\a/kelvanu"), std::string("/opt/\xff/kelvanu")})
    EXPECT_FALSE(autostartEntry(path)) << path;
  std::filesystem::remove_all(folder);
}

TEST(ProgramOptionsTest, AutostartWritesAValidEntryAndRemovesIt) {
  const auto config = std::filesystem::path(::testing::TempDir()) /
                      ("kelvanu-config-" + std::to_string(::getpid()));
  std::filesystem::remove_all(config);
  // Sends the program to a folder of the test's own, so the tester's real autostart entry is not
  // touched. The folder does not exist yet, so the first run must create it and the one inside it.
  const std::string environment = "XDG_CONFIG_HOME=" + config.string();
  const auto entry = config / "autostart" / "org.kelvanu.Kelvanu.desktop";

  ASSERT_EQ(runProgram("--autostart=on", environment).status, 0);
  ASSERT_TRUE(std::filesystem::exists(entry));
  const std::string text = slurp(entry);
  // The entry is expected to name the program by its absolute path with links resolved. The plain
  // search works as long as that path has no character that the entry must escape.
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
  // A regular file stands where the folder should be, so no folder can be made under it, even when
  // the tests run as root, whom missing permissions would not stop.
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

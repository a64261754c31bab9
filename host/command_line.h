// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, read before anything else happens (no display is opened
// for it), in the GNU way: long options, any unambiguous beginning of one, a value
// after "=" or as the next argument, "-h" and "-V" for "--help" and "--version", "--"
// ending the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct CommandLine {
  enum class Action { Run, Help, Version, Toggle, Autostart };
  enum class Autostart { On, Off };

  Action action = Action::Run;
  Autostart autostart = Autostart::On;  // For Action::Autostart.
  // The panel's zoom the user asked for with --zoom, from kMinZoom to kMaxZoom.
  std::optional<double> zoom{};
  // Empty when the command line is valid; otherwise one line naming what is wrong.
  std::string error{};
};

inline constexpr double kMinZoom = 0.75;
inline constexpr double kMaxZoom = 3.0;

CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text, each line ending in a newline; `program` is the name it was run by.
std::string usageText(std::string_view program);
// What follows the one line naming a wrong command line.
std::string tryHelpText(std::string_view program);
std::string versionText();

// `text` for a message: printable ASCII kept, every other byte written as \xNN, so that
// what the user typed (or a damaged file held) never reaches the terminal raw.
std::string printable(std::string_view text);

}  // namespace host

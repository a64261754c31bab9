// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/command_line.h"

#include <array>
#include <cstdio>
#include <optional>

namespace host {
namespace {

enum class Option { Help, Version, Toggle, Autostart };

struct OptionName {
  std::string_view name;
  Option option;
  bool takesValue;
};

constexpr std::array kOptions{
    OptionName{"help", Option::Help, false},
    OptionName{"version", Option::Version, false},
    OptionName{"toggle", Option::Toggle, false},
    OptionName{"autostart", Option::Autostart, true},
};

std::string quoted(std::string_view text) {
  std::string result = "'";
  result += printable(text);
  result += '\'';
  return result;
}

// The option `name` stands for: itself, or the only option it begins.
const OptionName* findOption(std::string_view name, std::string& error) {
  const OptionName* found = nullptr;
  int matches = 0;
  for (const OptionName& candidate : kOptions) {
    if (candidate.name == name) return &candidate;
    if (!name.empty() && candidate.name.starts_with(name)) {
      found = &candidate;
      ++matches;
    }
  }
  if (matches == 1) return found;
  error =
      (matches == 0 ? "unknown option " : "ambiguous option ") + quoted("--" + std::string(name));
  return nullptr;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool help = false, version = false, toggle = false;
  std::optional<CommandLine::Autostart> autostart;
  auto fail = [&](std::string error) {
    CommandLine failed;
    failed.error = std::move(error);
    return failed;
  };

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i] ? argv[i] : "";
    if (optionsEnded || !argument.starts_with("-") || argument == "-")
      return fail("unexpected argument " + quoted(argument));
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!argument.starts_with("--")) return fail("unknown option " + quoted(argument));

    std::string_view body = argument.substr(2);
    std::optional<std::string_view> value;
    if (auto equals = body.find('='); equals != std::string_view::npos) {
      value = body.substr(equals + 1);
      body = body.substr(0, equals);
    }
    std::string error;
    const OptionName* option = findOption(body, error);
    if (!option) return fail(error);
    const std::string name = quoted("--" + std::string(option->name));
    if (!option->takesValue && value) return fail("option " + name + " takes no value");
    if (option->takesValue && !value) {
      if (i + 1 >= argc || !argv[i + 1]) return fail("option " + name + " needs a value");
      value = argv[++i];
    }

    switch (option->option) {
      case Option::Help:
        help = true;
        break;
      case Option::Version:
        version = true;
        break;
      case Option::Toggle:
        toggle = true;
        break;
      case Option::Autostart:
        if (*value == "on") {
          autostart = CommandLine::Autostart::On;
        } else if (*value == "off") {
          autostart = CommandLine::Autostart::Off;
        } else {
          return fail("option " + name + " takes on or off, not " + quoted(*value));
        }
        break;
    }
  }

  // Asking for help or the version answers that and nothing else, as GNU programs do.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  } else if (toggle && autostart) {
    return fail("options '--toggle' and '--autostart' cannot be given together");
  } else if (toggle) {
    line.action = CommandLine::Action::Toggle;
  } else if (autostart) {
    line.action = CommandLine::Action::Autostart;
    line.autostart = *autostart;
  }
  return line;
}

std::string usageText(std::string_view program) {
  const std::string name(program);
  return "Usage: " + name +
         " [OPTION]\n"
         "Show Kelvanu, the on-screen keyboard for the letters of Senegalese languages.\n"
         "A second start shows and raises the panel already running.\n"
         "\n"
         "      --toggle          show or hide the running panel; start it if none runs\n"
         "      --autostart=on    start Kelvanu when you log in\n"
         "      --autostart=off   no longer start it when you log in\n"
         "      --help            show this help and exit\n"
         "      --version         show the version and exit\n"
         "\n"
         "Exit status: 0 on success, 1 when Kelvanu cannot run, 2 for a wrong command line.\n";
}

std::string versionText() {
  return "kelvanu " KELVANU_VERSION "\n";
}

}  // namespace host

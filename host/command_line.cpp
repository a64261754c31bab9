// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/command_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/translation.h"

namespace host {
namespace {

// Turns argv into one CommandLine: either an action with its settings or an error text.
// parseCommandLine walks the arguments once, looks each option up in a table and passes it to a
// local helper that checks the value and records the wish. The walk stops at the first error, so a
// bad argument wins even after --help. Only afterwards are the recorded wishes weighed against
// each other to pick the action. Text from the arguments is quoted through printable before it
// enters a message.
enum class Option { Help, Version, Toggle, Autostart, Zoom };

struct OptionName {
  std::string_view name;
  Option option;
  bool takesValue;
  char shortName;  // '\0' for none.
};

// A new entry also needs a case in take and a line in usageText. A short letter suits only options
// without a value, since grouped letters pass none.
constexpr std::array kOptions{
    OptionName{"help", Option::Help, false, 'h'},
    OptionName{"version", Option::Version, false, 'V'},
    OptionName{"toggle", Option::Toggle, false, '\0'},
    OptionName{"autostart", Option::Autostart, true, '\0'},
    OptionName{"zoom", Option::Zoom, true, '\0'},
};

using platform::fillIn;

std::string inQuotes(std::string_view text) {
  std::string result = "'";
  result += printable(text);
  result += '\'';
  return result;
}

// The option `name` stands for: itself, or the only option it begins.
const OptionName* findOption(std::string_view name, std::string& error) {
  // An exact name wins at once; otherwise a beginning must fit one entry only. The five names
  // start with different letters, so --t already means --toggle. An empty name, as in --=1, fits
  // nothing and is reported as unknown.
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
  error = fillIn(matches == 0 ? _("unknown option %s") : _("ambiguous option %s"),
                 {inQuotes("--" + std::string(name))});
  return nullptr;
}

// A zoom factor written the C way ("1.5"), whatever the user's locale.
std::optional<double> zoomFactor(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: 1.5x stops early, and from_chars accepts no leading space
  // or plus sign. It does read nan and inf, hence the finite check. Both limits themselves are
  // allowed.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value < kMinZoom || value > kMaxZoom)
    return std::nullopt;
  return value;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5c, so that a typed \x0a cannot be mistaken for an
    // escaped newline.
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
  // A failure starts from a fresh CommandLine, so a zoom already read is not returned along with
  // the error.
  auto fail = [&](std::string error) {
    CommandLine failed;
    failed.error = std::move(error);
    return failed;
  };

  // What one option asks for; false (with the line failed) when its value is wrong.
  std::string failure;
  auto take = [&](const OptionName& option, std::optional<std::string_view> value) {
    const std::string name = inQuotes("--" + std::string(option.name));
    switch (option.option) {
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
        // The value can be read unchecked here and for zoom: the main loop refuses these options
        // without one, and neither has a short letter.
        if (*value == "on") {
          autostart = CommandLine::Autostart::On;
        } else if (*value == "off") {
          autostart = CommandLine::Autostart::Off;
        } else {
          failure = fillIn(_("option %s takes on or off, not %s"), {name, inQuotes(*value)});
          return false;
        }
        break;
      case Option::Zoom:
        line.zoom = zoomFactor(*value);
        if (!line.zoom) {
          failure = fillIn(_("option %s takes a number from 0.75 to 3, not %s"),
                           {name, inQuotes(*value)});
          return false;
        }
        break;
    }
    return true;
  };

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i] ? argv[i] : "";
    // No operands are accepted, so a lone dash is refused, and so is anything after --, even a
    // second --.
    if (optionsEnded || !argument.starts_with("-") || argument == "-")
      return fail(fillIn(_("unexpected argument %s"), {inQuotes(argument)}));
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!argument.starts_with("--")) {
      // Short options, which may be grouped ("-hV").
      for (char letter : argument.substr(1)) {
        const OptionName* option = nullptr;
        for (const OptionName& candidate : kOptions)
          if (candidate.shortName != '\0' && candidate.shortName == letter) option = &candidate;
        if (!option)
          return fail(fillIn(_("unknown option %s"), {inQuotes(std::string("-") + letter)}));
        if (!take(*option, std::nullopt)) return fail(failure);
      }
      continue;
    }

    std::string_view body = argument.substr(2);
    std::optional<std::string_view> value;
    // Only the first = splits: --zoom=1.5 gives zoom and 1.5. With --zoom= the value is empty but
    // present, so the next argument is not taken and the empty text is refused as a number.
    if (auto equals = body.find('='); equals != std::string_view::npos) {
      value = body.substr(equals + 1);
      body = body.substr(0, equals);
    }
    std::string error;
    const OptionName* option = findOption(body, error);
    if (!option) return fail(error);
    const std::string name = inQuotes("--" + std::string(option->name));
    if (!option->takesValue && value) return fail(fillIn(_("option %s takes no value"), {name}));
    if (option->takesValue && !value) {
      if (i + 1 >= argc || !argv[i + 1]) return fail(fillIn(_("option %s needs a value"), {name}));
      // The next argument is taken whatever it looks like, so --zoom --toggle fails on the value
      // --toggle. Advancing i keeps it from being read again as an option.
      value = argv[++i];
    }
    if (!take(*option, value)) return fail(failure);
  }

  // Asking for help or the version answers that and nothing else, as GNU programs do.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  } else if (toggle && autostart) {
    return fail(
        fillIn(_("options %s and %s cannot be given together"), {"'--toggle'", "'--autostart'"}));
  } else if (autostart && line.zoom) {
    return fail(
        fillIn(_("options %s and %s cannot be given together"), {"'--zoom'", "'--autostart'"}));
  } else if (toggle) {
    // Toggle and zoom may be combined; the zoom then stays in the line for the caller.
    line.action = CommandLine::Action::Toggle;
  } else if (autostart) {
    line.action = CommandLine::Action::Autostart;
    line.autostart = *autostart;
  }
  if (line.action == CommandLine::Action::Help || line.action == CommandLine::Action::Version)
    line.zoom.reset();
  return line;
}

// The limits 0.75 and 3 are written out here and in the zoom error above, so a change to kMinZoom
// or kMaxZoom must be made in those texts too.
std::string usageText(std::string_view program) {
  const std::string name(program);
  std::string text = fillIn(_("Usage: %s [OPTION]\n"), {name});
  text +=
      _("Show Kelvanu, the on-screen keyboard for the letters of Senegalese languages.\n"
        "A second start shows and raises the panel already running.\n"
        "\n"
        "      --toggle          show or hide the running panel; start it if none runs\n"
        "      --zoom=FACTOR     draw the panel FACTOR times its size (0.75 to 3), and\n"
        "                          keep that size for the next starts\n"
        "      --autostart=on    start Kelvanu when you log in\n"
        "      --autostart=off   no longer start it when you log in\n"
        "  -h, --help            show this help and exit\n"
        "  -V, --version         show the version and exit\n"
        "\n"
        "Ctrl and the mouse wheel over the panel make it larger or smaller.\n"
        "\n"
        "Exit status: 0 on success, 1 when Kelvanu cannot run, 2 for a wrong command line.\n");
  return text;
}

std::string tryHelpText(std::string_view program) {
  return fillIn(_("Try '%s --help' for more information.\n"), {program});
}

std::string versionText() {
  // KELVANU_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  return std::string("kelvanu " KELVANU_VERSION "\n") +
         _("Copyright (C) 2026 Kelvanu contributors\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace host

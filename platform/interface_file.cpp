// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interface_file.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace platform {
namespace {

// Turns the text of an interface file into a description of objects, a delegate and outlets,
// stopping at the first fault. Each line is split into a keyword and a map of attributes; the
// branch for that keyword takes the attributes it understands out of the map, so whatever remains
// is unknown. Ids are collected on the way, but delegate and outlet references are checked after
// the last line, which lets a line name an object declared further down.
struct Line {
  std::string keyword;
  std::map<std::string, std::string, std::less<>> attributes;
};

// Splits one line into its keyword and name=value attributes; returns the fault or "".
std::string tokenize(std::string_view text, Line& line) {
  std::size_t i = 0;
  auto skipSpaces = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  };
  skipSpaces();
  while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
    line.keyword += text[i++];
  while (true) {
    skipSpaces();
    if (i >= text.size()) return "";
    std::string name;
    while (i < text.size() && text[i] != '=' && text[i] != ' ' && text[i] != '\t')
      name += text[i++];
    // The name also ends at a space, so "id = a" is refused here: no space may stand before the
    // equals sign.
    if (i >= text.size() || text[i] != '=') return "attribute \"" + name + "\" has no value";
    ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      auto end = text.find('"', i + 1);
      if (end == std::string_view::npos) return "unterminated quoted value of \"" + name + "\"";
      // For title="a b", counted from the t, the quotes are at 6 and 10, so three characters are
      // taken from 7 and reading goes on at 11.
      value = std::string(text.substr(i + 1, end - i - 1));
      i = end + 1;
      if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
        return "no space after the quoted value of \"" + name + "\"";
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
        value += text[i++];
    }
    if (name.empty()) return "an attribute has no name";
    // emplace keeps the first value and reports the clash, so a repeated attribute is a fault
    // instead of a silent override.
    if (!line.attributes.emplace(name, std::move(value)).second)
      return "attribute \"" + name + "\" appears twice";
  }
}

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12px" is caught by the end check.
  // It also accepts "inf" and "nan", which the finite check turns away.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<NSRect> parseFrame(std::string_view text) {
  double parts[4];
  for (int k = 0; k < 4; ++k) {
    // The last part takes all that is left, so "1,2,3,4,5" fails: its fourth part is "4,5", not a
    // number.
    auto comma = k < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    auto number = parseNumber(text.substr(0, comma));
    if (!number) return std::nullopt;
    parts[k] = *number;
    // After the last part comma + 1 is one past the size, and removing more than the view holds is
    // undefined; hence the min.
    text.remove_prefix(std::min(text.size(), comma + 1));
  }
  // Only the size must not be negative; x and y may be, and a width or height of zero passes.
  if (parts[2] < 0 || parts[3] < 0) return std::nullopt;
  return NSMakeRect(parts[0], parts[1], parts[2], parts[3]);
}

std::optional<std::uint64_t> parseMask(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A bare "0x" leaves nothing to read and is refused, as are a minus sign and a value beyond 64
  // bits.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

InterfaceParseResult parseInterfaceFile(std::string_view text) {
  InterfaceParseResult result;
  auto& description = result.description;
  std::set<std::string, std::less<>> ids;
  int number = 0;
  // Reads the line number by reference, so it reports whatever line is current when called. The
  // result it returns still holds the entries parsed so far, so check ok() before using the
  // description.
  auto fail = [&](std::string fault) {
    result.error = "line " + std::to_string(number) + ": " + fault;
    return result;
  };

  while (!text.empty()) {
    ++number;
    auto newline = text.find('\n');
    std::string_view raw = text.substr(0, newline);
    // A last line without a newline consumes the rest, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

    auto start = raw.find_first_not_of(" \t\r");
    if (start == std::string_view::npos || raw[start] == '#') continue;
    Line line;
    if (auto fault = tokenize(raw, line); !fault.empty()) return fail(fault);

    auto take = [&](std::string_view name) -> std::optional<std::string> {
      auto found = line.attributes.find(name);
      if (found == line.attributes.end()) return std::nullopt;
      std::string value = found->second;
      line.attributes.erase(found);
      return value;
    };
    auto required = [&](std::string_view name, std::string& into) -> std::string {
      auto value = take(name);
      // An empty value counts as missing, so id= and id="" fail like no id at all.
      if (!value || value->empty())
        return "\"" + line.keyword + "\" needs " + std::string(name) + "=";
      into = *value;
      return "";
    };
    std::string fault;

    if (line.keyword == "object" || line.keyword == "window") {
      InterfaceObject object;
      object.line = number;
      object.isWindow = line.keyword == "window";
      if (!(fault = required("id", object.id)).empty()) return fail(fault);
      if (!(fault = required("class", object.className)).empty()) return fail(fault);
      if (object.isWindow) {
        std::string frame;
        if (!(fault = required("frame", frame)).empty()) return fail(fault);
        auto rect = parseFrame(frame);
        if (!rect) return fail("frame \"" + frame + "\" is not x,y,width,height");
        object.frame = *rect;
        if (auto style = take("style")) {
          auto mask = parseMask(*style);
          if (!mask) return fail("style \"" + *style + "\" is not a number");
          object.styleMask = *mask;
        }
        if (auto title = take("title")) object.title = *title;
        if (auto visible = take("visible")) {
          if (*visible != "yes" && *visible != "no")
            return fail("visible must be yes or no, not \"" + *visible + "\"");
          object.visibleAtLaunch = *visible == "yes";
        }
      }
      // Objects and windows share one set of ids. The insert must come before the move below,
      // which empties the id.
      if (!ids.insert(object.id).second) return fail("id \"" + object.id + "\" is used twice");
      description.objects.push_back(std::move(object));
    } else if (line.keyword == "delegate") {
      // A non-empty id is enough to show an earlier delegate line, because an empty one is refused
      // below.
      if (!description.delegateId.empty()) return fail("a second delegate");
      if (!(fault = required("id", description.delegateId)).empty()) return fail(fault);
      description.delegateLine = number;
    } else if (line.keyword == "outlet") {
      InterfaceOutlet outlet;
      outlet.line = number;
      if (!(fault = required("source", outlet.source)).empty()) return fail(fault);
      if (!(fault = required("name", outlet.name)).empty()) return fail(fault);
      if (!(fault = required("target", outlet.target)).empty()) return fail(fault);
      description.outlets.push_back(std::move(outlet));
    } else {
      return fail("unknown keyword \"" + line.keyword + "\"");
    }
    // This also refuses frame= on an "object" line, since only windows take it.
    if (!line.attributes.empty())
      return fail("unknown attribute \"" + line.attributes.begin()->first + "\"");
  }

  if (description.objects.empty()) {
    result.error = "declares no objects";
    return result;
  }
  auto known = [&](const std::string& id) { return ids.contains(id); };
  if (!description.delegateId.empty() && !known(description.delegateId)) {
    // Puts the number back to the declaring line, as the loop has left it at the last line of the
    // text.
    number = description.delegateLine;
    return fail("no object has the id \"" + description.delegateId + "\"");
  }
  for (const auto& outlet : description.outlets) {
    number = outlet.line;
    if (!known(outlet.source)) return fail("no object has the id \"" + outlet.source + "\"");
    if (!known(outlet.target)) return fail("no object has the id \"" + outlet.target + "\"");
  }
  return result;
}

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// The interface file: which objects the application starts with, which of them is its
// delegate, the windows' first looks, and the outlets between objects.
//
// A line-based text format. Blank lines and lines starting with '#' are ignored; every
// other line is a keyword followed by name=value attributes, separated by spaces. A value
// with spaces is written in double quotes (no escapes inside).
//
//   object   id=<id> class=<Class>
//   window   id=<id> class=<Class> frame=<x>,<y>,<width>,<height> [style=<mask>]
//            [title=<text>] [visible=yes|no]
//   delegate id=<id>
//   outlet   source=<id> name=<outlet> target=<id>
//
// `window` creates an object whose class must be a window; it is initialised with the
// frame (logical points, top-left origin) and the style mask (decimal or 0x hex, default
// 0) and shown at launch when visible=yes (default no). Ids are unique; every id a
// `delegate` or `outlet` line names must be declared somewhere in the file. There is at
// most one `delegate` line, and the file declares at least one object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace platform {

struct InterfaceObject {
  std::string id{};
  std::string className{};
  int line = 0;
  bool isWindow = false;
  NSRect frame{};
  std::uint64_t styleMask = 0;
  std::string title{};
  bool visibleAtLaunch = false;
};

struct InterfaceOutlet {
  std::string source{};
  std::string name{};
  std::string target{};
  int line = 0;
};

struct InterfaceDescription {
  std::vector<InterfaceObject> objects{};
  std::string delegateId{};  // empty: no delegate
  int delegateLine = 0;
  std::vector<InterfaceOutlet> outlets{};
};

struct InterfaceParseResult {
  InterfaceDescription description{};
  // "line <n>: <fault>", or empty.
  std::string error{};
  bool ok() const { return error.empty(); }
};

InterfaceParseResult parseInterfaceFile(std::string_view text);

}  // namespace platform

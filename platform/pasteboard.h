// SPDX-License-Identifier: GPL-3.0-or-later
// The system clipboard, for writing plain text.
//
// A write is asynchronous: `done` always runs later on the run loop, never inside
// `writeString`, with nullopt once the text is in place or the reason it failed.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

class NSPasteboard {
 public:
  static NSPasteboard& generalPasteboard();

  // `utf8` must be valid UTF-8; otherwise the write fails without reaching the system.
  void writeString(std::string utf8, std::function<void(std::optional<std::string> failure)> done);

 private:
  NSPasteboard() = default;
};

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's debug log: one line per message, written to standard error, and nothing
// once the run is ending (a fatal failure or an ending was reported).
//
// Tests capture it: while a `DebugLogCapture` is alive, lines go to it instead of
// standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

void debugLog(std::string_view line);

class DebugLogCapture {
 public:
  DebugLogCapture();
  ~DebugLogCapture();
  DebugLogCapture(const DebugLogCapture&) = delete;
  DebugLogCapture& operator=(const DebugLogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  friend void debugLog(std::string_view line);
  std::vector<std::string> lines_;
  DebugLogCapture* previous_;
};

}  // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
// KELVANU_PROGRAM_PREFIX: a command the desktop tests run the program under (valgrind,
// perf), split at spaces; the X11 and the Wayland harness both honour it.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace desktop_test {

// The prefix's words, followed by `program`.
inline std::vector<std::string> withProgramPrefix(const std::string& program) {
  std::vector<std::string> argv;
  if (const char* prefix = std::getenv("KELVANU_PROGRAM_PREFIX")) {
    std::istringstream words(prefix);
    std::string word;
    while (words >> word) argv.push_back(word);
  }
  argv.push_back(program);
  return argv;
}

}  // namespace desktop_test

// SPDX-License-Identifier: GPL-3.0-or-later
// For death tests of fatal failures: the library only reports them (platform/fatal_failure.h)
// and the program's entry ends the process, so a test's child process ends as the program
// would, with the reported reason on one line and the status it was given.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fatal_failure.h"

namespace platform::testing {

[[noreturn]] inline void endLikeTheProgram(int status, const std::string& program = "kelvanu") {
  if (status != 0 && platform::hasFatalFailure())
    std::fprintf(stderr, "%s: %s\n", program.c_str(), platform::fatalFailure().c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace platform::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/debug_log.h"

#include <gtest/gtest.h>

#include "platform/fatal_failure.h"

namespace {

// A line goes to standard error while the program runs, and none once the run is over,
// whether it ends of a failure or for a reason that is none: the program's own line is
// then the last thing it says.
TEST(DebugLogTest, WritesToStandardErrorUntilTheRunEnds) {
  const struct {
    const char* name;
    void (*end)();
  } cases[] = {
      {"a failure", [] { platform::reportFatalFailure("lost the display"); }},
      {"an ending", [] { platform::reportEnding("the compositor closed the connection"); }},
  };
  for (const auto& c : cases) {
    platform::clearFatalFailureForTesting();
    testing::internal::CaptureStderr();
    engine::debugLog("Erreur: before");
    c.end();
    engine::debugLog("Erreur: after");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Erreur: before\n") << c.name;
  }
  platform::clearFatalFailureForTesting();
}

}  // namespace

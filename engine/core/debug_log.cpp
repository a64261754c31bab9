// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/debug_log.h"

#include <cstdio>

#include "platform/fatal_failure.h"

namespace engine {
namespace {
DebugLogCapture* activeCapture = nullptr;
}  // namespace

void debugLog(std::string_view line) {
  if (activeCapture) {
    activeCapture->lines_.emplace_back(line);
    return;
  }
  // Once the run is over, its one line has been or will be said; what the teardown
  // abandons on its way out (a click's request still waiting for its answer) is no news.
  if (platform::isRunEnding()) return;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

DebugLogCapture::DebugLogCapture() : previous_(activeCapture) {
  activeCapture = this;
}

DebugLogCapture::~DebugLogCapture() {
  activeCapture = previous_;
}

}  // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the UI library, for host tests that need a running engine but no UI: its
// entry does nothing. It notes how many calls the headless desktop had recorded when the
// library was loaded, so that a test can tell where in the start-up the engine started.
#include <cstddef>

#include "engine/embedding/app_entry.h"
#include "platform/headless/headless_backend.h"

namespace {

const std::size_t callsRecordedAtLoad =
    platform::headless::HeadlessBackend::current().calls().size();

engine::Task<> start() {
  co_return;
}

}  // namespace

KELVANU_APP_ENTRY(start)

extern "C" __attribute__((visibility("default"))) std::size_t kelvanuCallsRecordedAtLoad() {
  return callsRecordedAtLoad;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/run_loop.h"

#include <cassert>

namespace platform {
namespace {
// Holds the process's run loop and a function that can supply one. An installed loop takes
// precedence; `runLoop` turns to the provider only while `installed` is null.
RunLoop* installed = nullptr;
RunLoop& (*makeLoop)() = nullptr;
}  // namespace

RunLoop& runLoop() {
  if (!installed && makeLoop) return makeLoop();
  assert(installed && "no run loop installed: create the engine's EventLoop before using the platform");
  return *installed;
}

bool hasRunLoop() { return installed != nullptr || makeLoop != nullptr; }

void setRunLoopProvider(RunLoop& (*provider)()) { makeLoop = provider; }

void setRunLoop(RunLoop* loop) { installed = loop; }

}  // namespace platform

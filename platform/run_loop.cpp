#include "platform/run_loop.h"

#include <cassert>

namespace platform {
namespace {
RunLoop* installed = nullptr;
}  // namespace

RunLoop& runLoop() {
  assert(installed && "no run loop installed: create the engine's EventLoop before using the platform");
  return *installed;
}

bool hasRunLoop() { return installed != nullptr; }

void setRunLoop(RunLoop* loop) { installed = loop; }

}  // namespace platform

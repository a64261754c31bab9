// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core_foundation.h"

#include <cassert>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {
// Keeps each live object's address with the closure that destroys it: registering adds the entry,
// and CFRelease removes it and runs the closure.
std::unordered_map<CFTypeRef, std::function<void()>>& liveObjects() {
  static std::unordered_map<CFTypeRef, std::function<void()>> objects;
  return objects;
}
}  // namespace

void CFRelease(CFTypeRef object) {
  if (!object) return;
  auto found = liveObjects().find(object);
  assert(found != liveObjects().end() &&
         "CFRelease of an object that is not alive: released twice, or never created");
  if (found == liveObjects().end()) return;
  // The entry goes before the closure runs, so a closure that releases other objects can change
  // the map without upsetting `found`.
  auto destroy = std::move(found->second);
  liveObjects().erase(found);
  destroy();
}

std::size_t CFLiveObjectCount() {
  return liveObjects().size();
}

namespace detail {
void registerLiveObject(CFTypeRef object, std::function<void()> destroy) {
  liveObjects().emplace(object, std::move(destroy));
}
}  // namespace detail

}  // namespace platform

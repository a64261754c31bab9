// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/class_registry.h"

#include "platform/application.h"
#include "platform/window.h"

namespace platform {

// Keeps one process-wide table from class names to factories, built on first use, so a
// registration made during static initialization finds it ready whatever file it comes from.
ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry registry;
  return registry;
}

ClassRegistry::ClassRegistry() {
  registerClass("NSObject", [] { return std::make_shared<NSObject>(); });
  registerClass("NSWindow", [] { return std::make_shared<NSWindow>(); });
  registerClass("NSPanel", [] { return std::make_shared<NSPanel>(); });
  registerClass("NSApplicationDelegate", [] { return std::make_shared<NSApplicationDelegate>(); });
}

void ClassRegistry::registerClass(std::string name, ObjectFactory factory) {
  // A repeated name takes the newer factory; emplace would keep the old one.
  factories_.insert_or_assign(std::move(name), std::move(factory));
}

bool ClassRegistry::contains(std::string_view name) const {
  return factories_.contains(name);
}

std::shared_ptr<NSObject> ClassRegistry::create(std::string_view name) const {
  // The map's std::less<> lets a string_view be looked up without building a std::string.
  auto found = factories_.find(name);
  return found == factories_.end() ? nullptr : found->second();
}

}  // namespace platform

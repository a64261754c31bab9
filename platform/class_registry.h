// SPDX-License-Identifier: GPL-3.0-or-later
// The classes an interface file can name, each with a factory that makes a new object.
//
// Register a class before NSApplicationMain runs, usually with a file-scope
// `ClassRegistration<T>` next to the class. Registering a name again replaces its factory.
// The platform's own classes (NSObject, NSWindow, NSPanel, NSApplicationDelegate) are
// registered already.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/object.h"

namespace platform {

using ObjectFactory = std::function<std::shared_ptr<NSObject>()>;

class ClassRegistry {
 public:
  static ClassRegistry& shared();

  void registerClass(std::string name, ObjectFactory factory);
  bool contains(std::string_view name) const;
  // A new object of class `name`, or null for a class nobody registered.
  std::shared_ptr<NSObject> create(std::string_view name) const;

 private:
  ClassRegistry();
  std::map<std::string, ObjectFactory, std::less<>> factories_;
};

template <class T>
struct ClassRegistration {
  explicit ClassRegistration(std::string name) {
    ClassRegistry::shared().registerClass(std::move(name), [] { return std::make_shared<T>(); });
  }
};

}  // namespace platform

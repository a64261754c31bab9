// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every object an interface file can create.
//
// The application owns the objects it loaded from the interface file (as shared_ptr) for
// its whole life; anyone else keeps a std::weak_ptr to them. Outlets are connected by name
// through `setOutlet` before any object's `awakeFromNib` runs.
#pragma once

#include <memory>
#include <string_view>

namespace platform {

class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  virtual ~NSObject() = default;

  // Runs once every object of the interface file exists and its outlets are connected,
  // in the order the objects appear in the file, before the application finishes launching.
  virtual void awakeFromNib() {}

  // Connects the outlet `name` to `target`. Returns false for an outlet this class does not
  // have, which makes loading the interface file fail.
  virtual bool setOutlet(std::string_view name, std::shared_ptr<NSObject> target) {
    (void)name;
    (void)target;
    return false;
  }
};

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a window-system backend's module: a shared library of the bundle that holds one
// backend (or one typing route of a backend) and the libraries of its window system, so
// that a process maps only the window system it runs on.
//
// Promise: a module is looked for only in the folder the engine library was loaded from
// (the bundle of a build tree, lib/kelvanu of an installed one), never through a search
// path, and is checked to be a whole library for this machine before it is mapped. A module
// stays loaded for the rest of the process unless its opener closes it.
#pragma once

#include <memory>
#include <string>

#include "platform/status.h"

namespace platform {

class BackendModule {
 public:
  ~BackendModule();
  BackendModule(const BackendModule&) = delete;
  BackendModule& operator=(const BackendModule&) = delete;

  // Opens `fileName` from the engine library's folder and finds its entry, the object
  // named `entrySymbol` (read with `entry<Entry>()`, Entry being the type the module's
  // factory header declares). A failure is one line naming the module's path and
  // what is wrong with it ("…/libkelvanu-x11.so: missing").
  static Result<std::unique_ptr<BackendModule>> open(const std::string& fileName,
                                                     const char* entrySymbol);

  template <class Entry>
  const Entry& entry() const {
    return *static_cast<const Entry*>(entry_);
  }
  const std::string& path() const { return path_; }

  // Unloads the module when it is no longer needed (a route whose session this is not):
  // nothing it made may be left alive. Without it the module stays for the process's life.
  void close();

 private:
  BackendModule(void* handle, const void* entry, std::string path)
      : handle_(handle), entry_(entry), path_(std::move(path)) {}
  void* handle_;
  const void* entry_;
  std::string path_;
};

// The folder modules are opened from: the one the engine library was loaded from.
std::string backendModuleFolder();

}  // namespace platform

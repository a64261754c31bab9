// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/embedding/app_library.h"

#include <dlfcn.h>

#include "platform/bundle.h"

namespace engine {

platform::Result<std::unique_ptr<AppLibrary>> AppLibrary::load(const std::string& absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    return platform::Status::failure(absolutePath + ": not an absolute path");
  }
  // A damaged library must be found before the loader maps it: reading a page of a
  // mapping past the end of a truncated file kills the process.
  if (platform::Status checked = platform::checkLibraryFile(absolutePath); !checked) {
    return checked;
  }
  void* handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return platform::Status::failure(why ? why : absolutePath + ": cannot be loaded");
  }
  auto entry = reinterpret_cast<AppEntry>(::dlsym(handle, kAppEntrySymbol));
  if (!entry) {
    ::dlclose(handle);
    return platform::Status::failure(absolutePath + ": no entry routine " + kAppEntrySymbol);
  }
  std::string shown, typed;
  if (auto text = reinterpret_cast<AppTextSource>(::dlsym(handle, kAppTextSymbol))) {
    const AppText found = text();
    if (found.shown != nullptr) shown = found.shown;
    if (found.typed != nullptr) typed = found.typed;
  }
  // The handle is not kept: the library stays mapped for the rest of the process.
  return std::unique_ptr<AppLibrary>(new AppLibrary(entry, std::move(shown), std::move(typed)));
}

// The library stays mapped: views, tasks and handlers made by its code may outlive the
// engine by a moment at exit.
AppLibrary::~AppLibrary() = default;

}  // namespace engine

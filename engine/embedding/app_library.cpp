#include "engine/embedding/app_library.h"

#include <dlfcn.h>

namespace engine {

std::unique_ptr<AppLibrary> AppLibrary::load(const std::string& absolutePath, std::string& error) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    error = absolutePath + ": not an absolute path";
    return nullptr;
  }
  void* handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : absolutePath + ": cannot be loaded";
    return nullptr;
  }
  auto entry = reinterpret_cast<AppEntry>(::dlsym(handle, kAppEntrySymbol));
  if (!entry) {
    ::dlclose(handle);
    error = absolutePath + ": no entry routine " + kAppEntrySymbol;
    return nullptr;
  }
  return std::unique_ptr<AppLibrary>(new AppLibrary(handle, entry));
}

// The library stays mapped: code of it may still be referenced by views, tasks and
// handlers that outlive the engine by a moment at exit.
AppLibrary::~AppLibrary() = default;

}  // namespace engine

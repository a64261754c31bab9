// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/backend_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string_view>

#include "platform/bundle.h"
#include "platform/translation.h"

namespace platform {

std::string backendModuleFolder() {
  // The path the dynamic loader opened this library by, which the program already trusts
  // (its RUNPATH, $ORIGIN-relative): modules lie beside it, as in the bundle.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&backendModuleFolder), &info) == 0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0')
    return {};
  std::error_code error;
  const std::filesystem::path library = std::filesystem::absolute(info.dli_fname, error);
  if (error) return {};
  return library.parent_path().string();
}

Result<std::unique_ptr<BackendModule>> BackendModule::open(const std::string& fileName,
                                                           const char* entrySymbol) {
  const std::string folder = backendModuleFolder();
  if (folder.empty())
    return Status::failure(fileName + ": " + _("the engine library's folder is unknown"));
  const std::string path = folder + "/" + fileName;
  // A truncated library kills the process when the loader reads a page past its end.
  if (Status checked = checkLibraryFile(path); !checked) return checked;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader's reason names the module only when the fault is its own, not a library
    // it needs that is missing.
    const char* why = ::dlerror();
    std::string_view reason = why != nullptr ? why : "";
    if (reason.starts_with(path + ": ")) reason.remove_prefix(path.size() + 2);
    return Status::failure(
        path + ": " + (reason.empty() ? std::string(_("cannot be loaded")) : std::string(reason)));
  }
  const void* entry = ::dlsym(handle, entrySymbol);
  if (entry == nullptr) {
    ::dlclose(handle);
    return Status::failure(path + ": " + fillIn(_("no entry %s"), {entrySymbol}));
  }
  return std::unique_ptr<BackendModule>(new BackendModule(handle, entry, path));
}

void BackendModule::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
}

// Kept mapped: objects, callbacks and exit handlers made by a module's code may outlive
// the module's handle by a moment at exit.
BackendModule::~BackendModule() = default;

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/text_shaper.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace engine {

// Opens the text module on the first call and keeps the shaper its entry function returns, or the
// null of a failure, in a static, so that later calls neither try again nor repeat the message.
TextShaper* textShaper() {
  static TextShaper* const shaper = []() -> TextShaper* {
    // The module lies beside the engine library, in the bundle or the installed tree.
    Dl_info self{};
    std::string path = kTextShaperModule;
    // This function's own address tells which library holds it: from `/opt/app/libengine.so` the
    // path becomes `/opt/app/` plus the module's name. Without a slash the bare name stays, and
    // `dlopen` searches for it.
    if (::dladdr(reinterpret_cast<void*>(&textShaper), &self) != 0 && self.dli_fname != nullptr) {
      const std::string library = self.dli_fname;
      const auto slash = library.rfind('/');
      if (slash != std::string::npos) path = library.substr(0, slash + 1) + kTextShaperModule;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      std::fprintf(stderr, "kelvanu: cannot open the text module %s: %s\n", path.c_str(),
                   why ? why : "unknown error");
      return nullptr;
    }
    auto entry = reinterpret_cast<TextShaperEntry>(::dlsym(module, kTextShaperEntry));
    if (entry == nullptr) {
      std::fprintf(stderr, "kelvanu: the text module %s has no %s\n", path.c_str(),
                   kTextShaperEntry);
      return nullptr;
    }
    return entry();
  }();
  return shaper;
}

}  // namespace engine

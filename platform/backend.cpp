#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>

#include "platform/x11_backend_factory.h"

namespace platform {

// Weak, so that a build without the X11 backend still links; the X11 sources define it.
std::unique_ptr<Backend> createX11Backend() __attribute__((weak));

namespace {
std::unique_ptr<Backend>& installed() {
  static std::unique_ptr<Backend> backend;
  return backend;
}
}  // namespace

void installBackend(std::unique_ptr<Backend> backend) {
  installed() = std::move(backend);
}

bool hasBackend() {
  return installed() != nullptr;
}

Backend& backend() {
  auto& current = installed();
  if (!current) {
    if (!createX11Backend) {
      std::fputs("kelvanu: this build has no window-system backend (the X11 backend is missing)\n",
                 stderr);
      std::abort();
    }
    current = createX11Backend();
    if (!current) {
      std::fputs("kelvanu: cannot connect to the X display (is DISPLAY set?)\n", stderr);
      std::exit(1);
    }
  }
  return *current;
}

}  // namespace platform

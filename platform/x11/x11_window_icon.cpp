// SPDX-License-Identifier: GPL-3.0-or-later
// The icon that taskbars and window switchers show, kept to be written again when the
// window is made again.
#include "platform/x11/x11_window.h"

#include "platform/x11/x11_backend.h"

namespace platform::x11 {

// _NET_WM_ICON: for each picture its width, its height and its pixels as 0xAARRGGBB, each in
// one CARDINAL (a long on the client side, whatever its size).
platform::Status X11Window::setIcon(std::span<const IconImage> images) {
  constexpr int kMaxIconSide = 1024;
  std::vector<unsigned long> cardinals;
  for (const IconImage& image : images) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxIconSide ||
        image.height > kMaxIconSide ||
        image.argb.size() != static_cast<std::size_t>(image.width) * image.height) {
      return platform::Status::failure("an icon picture's pixels do not match its size");
    }
    cardinals.push_back(static_cast<unsigned long>(image.width));
    cardinals.push_back(static_cast<unsigned long>(image.height));
    cardinals.insert(cardinals.end(), image.argb.begin(), image.argb.end());
  }
  iconCardinals_ = std::move(cardinals);
  writeIcon();
  backend_.flush();
  return platform::Status::success();
}

void X11Window::writeIcon() {
  const Atom icon = backend_.atoms()._NET_WM_ICON;
  if (iconCardinals_.empty()) {
    XDeleteProperty(display_, window_, icon);
  } else {
    XChangeProperty(display_, window_, icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconCardinals_.data()),
                    static_cast<int>(iconCardinals_.size()));
  }
}

}  // namespace platform::x11

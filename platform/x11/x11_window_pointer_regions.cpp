// SPDX-License-Identifier: GPL-3.0-or-later
// The input-only child windows over the content's pointer regions: the program wakes
// where the pointer crosses a region's edge, not at every move.
#include "platform/x11/x11_window.h"

#include <algorithm>

#include "platform/x11/x11_backend.h"

namespace platform::x11 {

void X11Window::setPointerRegions(std::span<const PixelRect> regions) {
  const std::vector<PixelRect> placed = std::move(regions_);
  regions_.assign(regions.begin(), regions.end());
  std::erase_if(regions_, [](const PixelRect& r) { return r.width <= 0 || r.height <= 0; });
  placeRegionWindows(placed);
  if (placed.empty() != regions_.empty()) XSelectInput(display_, window_, eventMask());
  backend_.flush();
}

void X11Window::placeRegionWindows(std::span<const PixelRect> placed) {
  while (regionWindows_.size() > regions_.size()) {
    backend_.unregisterRegionWindow(regionWindows_.back());
    XDestroyWindow(display_, regionWindows_.back());
    regionWindows_.pop_back();
  }
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    const PixelRect& r = regions_[i];
    if (i < regionWindows_.size()) {
      if (i < placed.size() && placed[i] == r) continue;
      XMoveResizeWindow(display_, regionWindows_[i], r.x, r.y, static_cast<unsigned>(r.width),
                        static_cast<unsigned>(r.height));
      continue;
    }
    // Input-only, selecting only crossings: presses and moves with a button held go on
    // to the window itself, and the window's cursor shows through.
    XSetWindowAttributes attributes{};
    attributes.event_mask = EnterWindowMask | LeaveWindowMask;
    const Window region = XCreateWindow(display_, window_, r.x, r.y, static_cast<unsigned>(r.width),
                                        static_cast<unsigned>(r.height), 0, 0, InputOnly,
                                        CopyFromParent, CWEventMask, &attributes);
    backend_.registerRegionWindow(region, this);
    XMapWindow(display_, region);
    regionWindows_.push_back(region);
  }
}

void X11Window::forgetRegionWindows() {
  for (Window region : regionWindows_) backend_.unregisterRegionWindow(region);
  regionWindows_.clear();
}

void X11Window::handleRegionEvent(const XEvent& event) {
  if (event.type != EnterNotify && event.type != LeaveNotify) return;
  if (drag_ || !pointerInside_) return;
  const auto found = std::find(regionWindows_.begin(), regionWindows_.end(), event.xany.window);
  if (found == regionWindows_.end()) return;
  const PixelRect& region = regions_[static_cast<std::size_t>(found - regionWindows_.begin())];
  // Where the pointer is now, inside the region it entered or past the one it left.
  deliverCrossing(region.x + event.xcrossing.x, region.y + event.xcrossing.y);
}

}  // namespace platform::x11

// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/embedding/engine_view_controller.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/event_loop.h"
#include "engine/ui/binding.h"
#include "engine/ui/paragraph.h"
#include "platform/bundle.h"
#include "platform/fatal_failure.h"
#include "platform/window.h"

namespace engine {
namespace {

// The UI library's file name when the property list does not name one.
constexpr char kDefaultUILibrary[] = "libApp.so";

// Nothing can run without the UI library: the program ends with the reason.
void failToStart(const std::string& fault) {
  platform::reportFatalFailure(platform::printableText(fault));
}

PointerPhase toEnginePhase(platform::PointerEvent::Phase phase) {
  using Phase = platform::PointerEvent::Phase;
  switch (phase) {
    case Phase::Enter:
      return PointerPhase::Enter;
    case Phase::Leave:
      return PointerPhase::Leave;
    case Phase::Move:
      return PointerPhase::Move;
    case Phase::Down:
      return PointerPhase::Down;
    case Phase::Up:
      return PointerPhase::Up;
    case Phase::Scroll:
      return PointerPhase::Scroll;
  }
  return PointerPhase::Move;
}

}  // namespace

EngineViewController::EngineViewController() {
  // The fonts are set up while the window and the UI library are: the first frame waits
  // for them only if they are not ready by then.
  prepareFonts();
  ensureInitialized();
  setDefaultBinaryMessenger(&messenger_);

  auto& bundle = platform::NSBundle::mainBundle();
  std::string name =
      bundle.objectForInfoDictionaryKey(platform::kUILibraryKey).value_or(kDefaultUILibrary);
  auto loaded = AppLibrary::load(bundle.pathForResource(name));
  if (!loaded) {
    failToStart(loaded.error());
    return;
  }
  library_ = std::move(*loaded);
  const std::string path = bundle.pathForResource(name);
  EventLoop::current().post([entry = library_->entry(), path] {
    // The routine itself runs as a task that reports its own errors; what is thrown here
    // comes from the library's entry before that, and nothing can run without it.
    try {
      entry();
    } catch (const std::exception& failure) {
      failToStart(path + ": the UI library's entry routine failed: " + failure.what());
    } catch (...) {
      failToStart(path + ": the UI library's entry routine failed");
    }
  });
}

EngineViewController::~EngineViewController() {
  if (&defaultBinaryMessenger() == &messenger_) setDefaultBinaryMessenger(nullptr);
  if (Binding::instance().surface() == this) Binding::instance().attachSurface(nullptr);
  // The UI ends with the engine: its views and their state objects go too.
  Binding::instance().setRoot(nullptr);
}

PluginRegistrar& EngineViewController::registrarForPlugin(std::string_view key) {
  auto it = registrars_.find(key);
  if (it == registrars_.end())
    it = registrars_
             .emplace(std::string(key),
                      std::make_unique<PluginRegistrar>(std::string(key), messenger_, *this))
             .first;
  return *it->second;
}

void EngineViewController::viewDidMoveToWindow(platform::NSWindow& window) {
  (void)window;
  Binding::instance().attachSurface(this);
}

void EngineViewController::viewWillLeaveWindow(platform::NSWindow& window) {
  (void)window;
  if (Binding::instance().surface() == this) Binding::instance().attachSurface(nullptr);
}

void EngineViewController::viewDidResize(platform::Size logical, double scale) {
  size_ = {logical.width, logical.height};
  scale_ = scale;
  if (Binding::instance().surface() == this) Binding::instance().surfaceResized();
}

void EngineViewController::pointerEvent(const platform::PointerEvent& event) {
  PointerEvent converted{.phase = toEnginePhase(event.phase),
                         .position = {event.position.x, event.position.y},
                         .button = event.button,
                         .scrollDelta = {event.scrollDeltaX, event.scrollDeltaY}};
  Binding::instance().handlePointerEvent(converted);
}

void EngineViewController::present(const Frame& frame, std::span<const IntRect> damage) {
  platform::NSWindow* target = window();
  if (!target || !frame.image) return;
  cairo_surface_flush(frame.image);
  const int stride = cairo_image_surface_get_stride(frame.image);
  const auto* data = cairo_image_surface_get_data(frame.image);
  platform::PixelBuffer pixels{
      .width = frame.width,
      .height = frame.height,
      .stride = stride,
      .scale = frame.scale,
      .data = {data, static_cast<std::size_t>(stride) * static_cast<std::size_t>(frame.height)}};
  std::vector<platform::PixelRect> rects;
  rects.reserve(damage.size());
  for (const IntRect& r : damage) rects.push_back({r.x, r.y, r.width, r.height});
  target->present(pixels, rects);
}

bool EngineViewController::requestFrame(std::function<void()> draw) {
  platform::NSWindow* target = window();
  return target && target->requestFrame(std::move(draw));
}

void EngineViewController::setCursor(CursorShape cursor) {
  if (platform::NSWindow* target = window()) {
    target->setCursor(cursor == CursorShape::PointingHand ? platform::CursorShape::PointingHand
                                                          : platform::CursorShape::Arrow);
  }
}

void EngineViewController::setPointerRegions(std::span<const IntRect> regions) {
  platform::NSWindow* target = window();
  if (!target) return;
  std::vector<platform::PixelRect> rects;
  rects.reserve(regions.size());
  for (const IntRect& r : regions) rects.push_back({r.x, r.y, r.width, r.height});
  target->setPointerRegions(rects);
}

}  // namespace engine

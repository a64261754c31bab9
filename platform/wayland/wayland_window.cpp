// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/wayland_window.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/wayland/layer_shell.h"
#include "platform/wayland/protocols/fractional-scale-v1-client.h"
#include "platform/wayland/protocols/viewporter-client.h"
#include "platform/wayland/wayland_backend.h"

namespace platform::wayland {
namespace {

// The layer surfaces' namespace: what the compositor's rules can match on.
constexpr const char* kLayerNamespace = "kelvanu";
// fractional-scale's unit: the scale times 120.
constexpr double kFractionalUnit = 120.0;
// How long a new size waits for a frame of that size before the old one is shown in it.
constexpr auto kResizeWait = std::chrono::milliseconds(100);
constexpr int kMaxLength = 16384;

WaylandWindow& windowOf(void* data) {
  return *static_cast<WaylandWindow*>(data);
}

const zwlr_layer_surface_v1_listener kLayerSurfaceListener = {
    .configure = [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width,
                    uint32_t height) { windowOf(data).configured(serial, width, height); },
    .closed = [](void* data, zwlr_layer_surface_v1*) { windowOf(data).closedByCompositor(); },
};

const wl_surface_listener kSurfaceListener = {
    .enter = [](void* data, wl_surface*,
                wl_output* output) { windowOf(data).enteredOutput(output); },
    .leave = [](void* data, wl_surface*, wl_output* output) { windowOf(data).leftOutput(output); },
};

const wp_fractional_scale_v1_listener kFractionalScaleListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, uint32_t scale) {
          windowOf(data).preferredScale(scale / kFractionalUnit);
        },
};

const wl_callback_listener kClosedListener = {
    .done = [](void* data, wl_callback*, uint32_t) { windowOf(data).afterClosed(); },
};

const wl_callback_listener kFrameListener = {
    .done =
        [](void* data, wl_callback* callback, uint32_t) {
          wl_callback_destroy(callback);
          windowOf(data).frameDone();
        },
};

// A sync after a placement: once it is answered, the compositor has the window where the
// placement put it.
const wl_callback_listener kPlacementListener = {
    .done = [](void* data, wl_callback* callback,
               uint32_t) { windowOf(data).placementApplied(callback); },
};

int toLength(double logical) {
  if (!(logical >= 1)) return 1;
  return static_cast<int>(std::min(std::round(logical), static_cast<double>(kMaxLength)));
}

}  // namespace

WaylandWindow::WaylandWindow(WaylandBackend& backend, WindowClient& client,
                             const WindowDescription& description)
    : backend_(backend),
      client_(client),
      minSize_(description.minSize),
      maxSize_(description.maxSize),
      styleMask_(description.styleMask) {
  if (const Output* output = backend_.primaryOutput()) scale_ = output->scale;
  frame_ = {description.frame.origin, clampSize(description.frame.size)};
  const NSRect placed = withinOutput(frame_);
  placement_.centred = false;
  placement_.left = static_cast<int>(placed.origin.x);
  placement_.top = static_cast<int>(placed.origin.y);
  frame_ = placed;
  appliedOrigin_ = pendingOrigin_ = frame_.origin;
}

WaylandWindow::~WaylandWindow() {
  *alive_ = false;
  for (const auto& [sync, generation] : placementSyncs_) wl_callback_destroy(sync);
  if (closeSync_ != nullptr) wl_callback_destroy(closeSync_);
  if (resizeTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(resizeTimer_);
  destroySurface();
  backend_.flushSoon();
}

// --- Geometry --------------------------------------------------------------------------------

NSSize WaylandWindow::clampSize(NSSize size) const {
  const double width = std::clamp(std::isnan(size.width) ? 0.0 : size.width, minSize_.width,
                                  std::max(minSize_.width, maxSize_.width));
  const double height = std::clamp(std::isnan(size.height) ? 0.0 : size.height, minSize_.height,
                                   std::max(minSize_.height, maxSize_.height));
  return {static_cast<double>(toLength(width)), static_cast<double>(toLength(height))};
}

NSRect WaylandWindow::outputFrame() const {
  const Output* output = backend_.primaryOutput();
  if (output == nullptr) return NSMakeRect(0, 0, 1280, 800);
  const OutputRect rect = output->logicalRect();
  const NSPoint base = backend_.origin();
  return NSMakeRect(rect.x - base.x, rect.y - base.y, rect.width, rect.height);
}

NSPoint WaylandWindow::centredOrigin(NSSize size) const {
  // As wlroots compositors centre a layer surface with no anchor: each half rounded down.
  const NSRect area = outputFrame();
  const int width = static_cast<int>(area.size.width), height = static_cast<int>(area.size.height);
  return {area.origin.x + (width / 2 - toLength(size.width) / 2),
          area.origin.y + (height / 2 - toLength(size.height) / 2)};
}

NSRect WaylandWindow::withinOutput(NSRect frame) const {
  const NSRect area = outputFrame();
  auto fit = [](double origin, double length, double start, double extent) {
    const double end = start + extent - length;
    return std::round(std::max(start, std::min(origin, end)));
  };
  return {{fit(frame.origin.x, frame.size.width, area.origin.x, area.size.width),
           fit(frame.origin.y, frame.size.height, area.origin.y, area.size.height)},
          frame.size};
}

platform::Status WaylandWindow::setFrame(NSRect frame) {
  const NSSize size = clampSize(frame.size);
  const bool resized = size != frame_.size;
  const NSPoint centred = centredOrigin(size);
  NSRect placed{};
  if (std::abs(frame.origin.x - centred.x) <= 1 && std::abs(frame.origin.y - centred.y) <= 1 &&
      size.width <= outputFrame().size.width && size.height <= outputFrame().size.height) {
    // The centred frame: the compositor keeps the window centred itself.
    placement_.centred = true;
    placed = {centred, size};
  } else {
    placement_.centred = false;
    placed = withinOutput({frame.origin, size});
    const NSRect area = outputFrame();
    placement_.left = static_cast<int>(placed.origin.x - area.origin.x);
    placement_.top = static_cast<int>(placed.origin.y - area.origin.y);
  }
  frame_ = placed;
  if (resized) sizeChanged_ = true;
  placementDirty_ = true;
  applyPlacement();
  // The compositor's rounding and the output's edges: the caller hears where the window
  // is, once it has taken in the frame it asked for.
  if (placed.origin != frame.origin || placed.size != frame.size) {
    runLoop().post([this, alive = std::weak_ptr<bool>(alive_), placed] {
      if (!alive.expired() && frame_ == placed) client_.backendFrameChanged(placed);
    });
  }
  return platform::Status::success();
}

void WaylandWindow::applyPlacement() {
  if (layerSurface_ == nullptr) {
    appliedOrigin_ = pendingOrigin_ = frame_.origin;
    return;
  }
  scheduleCommit();
}

void WaylandWindow::sendPlacement() {
  const NSSize size = frame_.size;
  zwlr_layer_surface_v1_set_size(layerSurface_, static_cast<std::uint32_t>(toLength(size.width)),
                                 static_cast<std::uint32_t>(toLength(size.height)));
  if (placement_.centred) {
    zwlr_layer_surface_v1_set_anchor(layerSurface_, 0);
    zwlr_layer_surface_v1_set_margin(layerSurface_, 0, 0, 0, 0);
  } else {
    zwlr_layer_surface_v1_set_anchor(
        layerSurface_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_margin(layerSurface_, placement_.top, 0, 0, placement_.left);
  }
  if (viewport_ != nullptr) {
    wp_viewport_set_destination(viewport_, toLength(size.width), toLength(size.height));
  }
  pendingOrigin_ = frame_.origin;
  ++placementSent_;
  placementDirty_ = false;
}

platform::Status WaylandWindow::setSizeLimits(NSSize min, NSSize max) {
  // The platform window clamps its frame into the new limits and sets it.
  minSize_ = min;
  maxSize_ = max;
  return platform::Status::success();
}

double WaylandWindow::scale() const {
  return scale_;
}

void WaylandWindow::updateScale(double scale) {
  if (!(scale > 0) || scale == scale_) return;
  scale_ = scale;
  client_.backendScaleChanged(scale_);
}

void WaylandWindow::enteredOutput(wl_output* output) {
  if (std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end()) {
    outputs_.push_back(output);
  }
  followOutputScale();
}

void WaylandWindow::leftOutput(wl_output* output) {
  std::erase(outputs_, output);
  followOutputScale();
}

void WaylandWindow::outputChanged(wl_output* output) {
  // An output's scale can change while the surface stays on it: no enter comes then.
  if (std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) followOutputScale();
}

void WaylandWindow::followOutputScale() {
  // With fractional scaling the compositor says the scale itself.
  if (fractional_ != nullptr || outputs_.empty()) return;
  int scale = 0;
  for (wl_output* output : outputs_) {
    if (const Output* known = backend_.outputFor(output)) scale = std::max(scale, known->scale);
  }
  if (scale > 0) updateScale(scale);
}

void WaylandWindow::preferredScale(double scale) {
  updateScale(scale);
}

// --- Properties that a layer surface has no use for --------------------------------------------

platform::Status WaylandWindow::setTitle(const std::string& title) {
  (void)title;
  return platform::Status::success();
}

platform::Status WaylandWindow::setStyleMask(NSWindowStyleMask mask) {
  const bool changed = ((mask ^ styleMask_) & NSWindowStyleMaskNonactivatingPanel) != 0;
  styleMask_ = mask;
  if (changed && layerSurface_ != nullptr) {
    // Only a window that may take the focus asks for the keyboard, and then only when
    // clicked; never exclusively.
    const bool onDemand = !nonActivating() && backend_.layerShellVersion() >= 4;
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layerSurface_, onDemand ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    interactivityDirty_ = true;
    scheduleCommit();
  }
  return platform::Status::success();
}

platform::Status WaylandWindow::setTitleBarAppearance(const TitleBarAppearance& appearance) {
  // A layer surface has no decorations: the content draws its own title bar.
  (void)appearance;
  return platform::Status::success();
}

platform::Status WaylandWindow::setLevel(NSWindowLevel level) {
  // The overlay layer is above every window whatever the level.
  (void)level;
  return platform::Status::success();
}

platform::Status WaylandWindow::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
  // A layer surface belongs to its output, on every workspace.
  (void)behavior;
  return platform::Status::success();
}

platform::Status WaylandWindow::setFloatingPanel(bool floating) {
  (void)floating;
  return platform::Status::success();
}

platform::Status WaylandWindow::setHidesOnDeactivate(bool hides) {
  (void)hides;
  return platform::Status::success();
}

platform::Status WaylandWindow::setBackgroundColor(std::uint32_t argb, bool opaque) {
  // The content paints every pixel; a transparent background is the buffer's alpha.
  (void)argb;
  (void)opaque;
  return platform::Status::success();
}

platform::Status WaylandWindow::setSkipTaskbar(bool skip) {
  // Layer surfaces are never in a task bar.
  (void)skip;
  return platform::Status::success();
}

platform::Status WaylandWindow::resignFocus() {
  return platform::Status::success();
}

platform::Status WaylandWindow::setZoomed(bool zoomed) {
  if (zoomed) return platform::Status::failure("a layer-shell panel cannot be maximised");
  return platform::Status::success();
}

platform::Status WaylandWindow::setMiniaturized(bool miniaturized) {
  if (miniaturized) return platform::Status::failure("a layer-shell panel cannot be minimised");
  return platform::Status::success();
}

platform::Status WaylandWindow::setFullScreen(bool fullScreen) {
  if (fullScreen) return platform::Status::failure("a layer-shell panel cannot be full screen");
  return platform::Status::success();
}

// --- Showing ---------------------------------------------------------------------------------

platform::Status WaylandWindow::orderFront(bool takeFocus) {
  (void)takeFocus;
  wantVisible_ = true;
  if (layerSurface_ == nullptr) createSurface();
  backend_.flushSoon();
  return platform::Status::success();
}

platform::Status WaylandWindow::orderOut() {
  wantVisible_ = false;
  destroySurface();
  backend_.flushSoon();
  return platform::Status::success();
}

void WaylandWindow::createSurface() {
  surface_ = wl_compositor_create_surface(backend_.compositor());
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  backend_.registerWindow(surface_, this);
  if (backend_.viewporter() != nullptr)
    viewport_ = wp_viewporter_get_viewport(backend_.viewporter(), surface_);
  // A fractional scale needs a viewport: the buffer's size is then no whole multiple of
  // the surface's.
  if (backend_.fractionalScale() != nullptr && viewport_ != nullptr) {
    fractional_ =
        wp_fractional_scale_manager_v1_get_fractional_scale(backend_.fractionalScale(), surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &kFractionalScaleListener, this);
  }
  const Output* output = backend_.primaryOutput();
  surfaceOutput_ = output != nullptr ? output->output : nullptr;
  layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(
      backend_.layerShell(), surface_, output != nullptr ? output->output : nullptr,
      ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kLayerNamespace);
  zwlr_layer_surface_v1_add_listener(layerSurface_, &kLayerSurfaceListener, this);
  // Placed against the whole output, not the part that bars leave free: frames are
  // measured from the output's corner.
  zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, -1);
  const bool onDemand = !nonActivating() && backend_.layerShellVersion() >= 4;
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layerSurface_, onDemand ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  sendPlacement();
  interactivityDirty_ = false;
  configured_ = false;
  // The first commit carries no buffer: the compositor answers it with a configure.
  wl_surface_commit(surface_);
  syncPlacement();
  // Every buffer has to be drawn into the new surface.
  for (auto& buffer : buffers_)
    buffer->stale().assign(1, PixelRect{0, 0, buffer->width(), buffer->height()});
  if (frameWidth_ > 0) damage_.assign(1, PixelRect{0, 0, frameWidth_, frameHeight_});
}

void WaylandWindow::destroySurface() {
  if (surface_ == nullptr) return;
  dragging_ = false;
  pointerInside_ = false;
  primaryDown_ = false;
  if (frameCallback_ != nullptr) {
    wl_callback_destroy(frameCallback_);
    frameCallback_ = nullptr;
  }
  nextFrame_ = nullptr;
  if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  zwlr_layer_surface_v1_destroy(layerSurface_);
  backend_.unregisterWindow(surface_);
  wl_surface_destroy(surface_);
  fractional_ = nullptr;
  viewport_ = nullptr;
  layerSurface_ = nullptr;
  surface_ = nullptr;
  configured_ = false;
  // What a destroyed surface showed is shown no more: its buffers may be drawn into again,
  // whether or not the compositor still says it let go of them.
  for (auto& buffer : buffers_) buffer->released();
  retired_.clear();
}

void WaylandWindow::configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
  (void)width;
  (void)height;
  zwlr_layer_surface_v1_ack_configure(layerSurface_, serial);
  configured_ = true;
  scheduleCommit();
}

void WaylandWindow::closedByCompositor() {
  const wl_output* output = surfaceOutput_;
  destroySurface();
  surfaceOutput_ = output;
  // A compositor closes a layer surface when its output goes: the window then moves to
  // the output that is primary now. Whether the output went is known once the events
  // sent before this one have all been read, which a sync tells.
  if (closeSync_ == nullptr) {
    closeSync_ = wl_display_sync(backend_.display());
    wl_callback_add_listener(closeSync_, &kClosedListener, this);
  }
  backend_.flushSoon();
}

void WaylandWindow::afterClosed() {
  wl_callback_destroy(closeSync_);
  closeSync_ = nullptr;
  const bool outputGone = backend_.outputFor(surfaceOutput_) == nullptr;
  if (wantVisible_ && outputGone && backend_.primaryOutput() != nullptr) {
    (void)setFrame(frame_);
    createSurface();
    backend_.flushSoon();
    return;
  }
  // Otherwise the user cannot reach the window any more, as if it had been closed.
  client_.backendCloseRequested();
}

void WaylandWindow::syncPlacement() {
  wl_callback* sync = wl_display_sync(backend_.display());
  wl_callback_add_listener(sync, &kPlacementListener, this);
  placementSyncs_[sync] = placementSent_;
}

void WaylandWindow::placementApplied(wl_callback* sync) {
  const auto found = placementSyncs_.find(sync);
  wl_callback_destroy(sync);
  if (found == placementSyncs_.end()) return;
  const std::uint64_t generation = found->second;
  placementSyncs_.erase(found);
  if (generation < placementApplied_) return;
  placementApplied_ = generation;
  if (generation != placementSent_) return;
  appliedOrigin_ = pendingOrigin_;
  // A drag's place that waited for this one goes now.
  if (placementDirty_) scheduleCommit();
}

// --- Drawing ---------------------------------------------------------------------------------

void WaylandWindow::present(const PixelBuffer& pixels, std::span<const PixelRect> damage) {
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > kMaxLength ||
      pixels.height > kMaxLength || pixels.stride < pixels.width * 4) {
    return;
  }
  const PixelRect whole{0, 0, pixels.width, pixels.height};
  if (pixels.width != frameWidth_ || pixels.height != frameHeight_) {
    frameWidth_ = pixels.width;
    frameHeight_ = pixels.height;
    framePixels_.assign(
        static_cast<std::size_t>(frameWidth_) * static_cast<std::size_t>(frameHeight_) * 4, 0);
    // Buffers of the old size go once the compositor lets go of them.
    for (auto& buffer : buffers_) {
      if (buffer->busy()) retired_.push_back(std::move(buffer));
    }
    buffers_.clear();
    damage = std::span(&whole, 1);
    damage_.clear();
  }
  frameScale_ = pixels.scale > 0 ? pixels.scale : 1.0;
  if (damage.empty()) damage = std::span(&whole, 1);
  const std::size_t rowBytes = static_cast<std::size_t>(frameWidth_) * 4;
  for (const PixelRect& damaged : damage) {
    const int left = std::max(damaged.x, 0);
    const int top = std::max(damaged.y, 0);
    const int right = std::min(damaged.x + damaged.width, frameWidth_);
    const int bottom = std::min(damaged.y + damaged.height, frameHeight_);
    if (right <= left || bottom <= top) continue;
    for (int row = top; row < bottom; ++row) {
      std::memcpy(framePixels_.data() + static_cast<std::size_t>(row) * rowBytes +
                      static_cast<std::size_t>(left) * 4,
                  pixels.data.data() +
                      static_cast<std::size_t>(row) * static_cast<std::size_t>(pixels.stride) +
                      static_cast<std::size_t>(left) * 4,
                  static_cast<std::size_t>(right - left) * 4);
    }
    damage_.push_back({left, top, right - left, bottom - top});
  }
  // Many small rectangles cost the compositor more than one that holds them.
  if (damage_.size() > 16) {
    PixelRect bounds = damage_.front();
    for (const PixelRect& rect : damage_) {
      const int right = std::max(bounds.x + bounds.width, rect.x + rect.width);
      const int bottom = std::max(bounds.y + bounds.height, rect.y + rect.height);
      bounds.x = std::min(bounds.x, rect.x);
      bounds.y = std::min(bounds.y, rect.y);
      bounds.width = right - bounds.x;
      bounds.height = bottom - bounds.y;
    }
    damage_.assign(1, bounds);
  }
  scheduleCommit();
}

void WaylandWindow::scheduleCommit() {
  if (commitPosted_ || surface_ == nullptr) return;
  commitPosted_ = true;
  // After the work under way: a size change and the frame drawn for it go out together.
  runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    commitPosted_ = false;
    commit();
  });
}

ShmBuffer* WaylandWindow::freeBuffer(int width, int height) {
  for (auto& buffer : buffers_) {
    if (!buffer->busy()) return buffer.get();
  }
  // Double buffering, and a third buffer while the compositor holds both.
  if (buffers_.size() >= 3) return nullptr;
  auto buffer = ShmBuffer::create(backend_.shm(), width, height);
  if (!buffer) return nullptr;
  buffer->stale().assign(1, PixelRect{0, 0, width, height});
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

bool WaylandWindow::requestFrame(std::function<void()> draw) {
  // The compositor signals a frame only through the callback of a commit: one that was
  // made, or the one the frame just presented is about to make.
  if (surface_ == nullptr || !configured_ || (frameCallback_ == nullptr && !commitPosted_)) {
    return false;
  }
  nextFrame_ = std::move(draw);
  return true;
}

void WaylandWindow::commit() {
  commitNow();
  // No callback is on its way (nothing to show, or the compositor does not read): the
  // content times its next frame itself.
  if (frameCallback_ == nullptr && !commitPosted_) nextFrame_ = nullptr;
}

void WaylandWindow::commitNow() {
  // Buffers of an old size go once the compositor has let go of them.
  std::erase_if(retired_, [](const std::unique_ptr<ShmBuffer>& buffer) { return !buffer->busy(); });
  // While the compositor does not read, the frame waits (the backend comes back).
  if (surface_ == nullptr || !configured_ || frameCallback_ != nullptr || !backend_.canSend()) {
    return;
  }
  // A new place waits for the one before to be in effect (see placementApplied).
  const bool placementChanged = placementDirty_ && placementApplied_ == placementSent_;
  if (damage_.empty() && !placementChanged && !interactivityDirty_) return;
  if (sizeChanged_ && placementChanged && frameWidth_ > 0 && !resizeWaited_) {
    // Wait a little for a frame of the new size, so that the old one is not shown in it.
    const int expectedWidth = static_cast<int>(std::ceil(frame_.size.width * scale_));
    const int expectedHeight = static_cast<int>(std::ceil(frame_.size.height * scale_));
    if (frameWidth_ != expectedWidth || frameHeight_ != expectedHeight) {
      if (resizeTimer_ == 0) {
        resizeTimer_ = runLoop().addTimer(kResizeWait, [this, alive = std::weak_ptr<bool>(alive_)] {
          if (alive.expired()) return;
          resizeTimer_ = 0;
          resizeWaited_ = true;
          commit();
        });
      }
      return;
    }
  }
  if (resizeTimer_ != 0) {
    runLoop().cancelTimer(resizeTimer_);
    resizeTimer_ = 0;
  }
  resizeWaited_ = false;
  interactivityDirty_ = false;
  if (placementChanged) {
    sendPlacement();
    sizeChanged_ = false;
  }

  if (frameWidth_ > 0 && !damage_.empty()) {
    ShmBuffer* buffer = freeBuffer(frameWidth_, frameHeight_);
    if (buffer == nullptr) {
      // Every buffer is in the compositor's hands (or memory ran out): the frame goes
      // with the next commit.
      frameCallback_ = wl_surface_frame(surface_);
      wl_callback_add_listener(frameCallback_, &kFrameListener, this);
      wl_surface_commit(surface_);
      if (placementChanged) {
        syncPlacement();
      }
      backend_.flushSoon();
      return;
    }
    for (auto& other : buffers_) {
      if (other.get() != buffer)
        other->stale().insert(other->stale().end(), damage_.begin(), damage_.end());
    }
    const PixelBuffer latest{.width = frameWidth_,
                             .height = frameHeight_,
                             .stride = frameWidth_ * 4,
                             .scale = frameScale_,
                             .data = {framePixels_.data(), framePixels_.size()}};
    std::vector<PixelRect>& stale = buffer->stale();
    stale.insert(stale.end(), damage_.begin(), damage_.end());
    for (const PixelRect& rect : stale) buffer->copy(latest, rect);
    stale.clear();
    if (viewport_ == nullptr) {
      const int bufferScale = std::max(1, static_cast<int>(std::lround(frameScale_)));
      if (bufferScale != bufferScale_) {
        bufferScale_ = bufferScale;
        wl_surface_set_buffer_scale(surface_, bufferScale_);
      }
    }
    wl_surface_attach(surface_, buffer->buffer(), 0, 0);
    buffer->attached();
    for (const PixelRect& rect : damage_) {
      wl_surface_damage_buffer(surface_, rect.x, rect.y, rect.width, rect.height);
    }
    damage_.clear();
    frameCallback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frameCallback_, &kFrameListener, this);
    wl_surface_commit(surface_);
  } else {
    wl_surface_commit(surface_);
  }
  if (placementChanged) {
    syncPlacement();
  }
  backend_.flushSoon();
}

void WaylandWindow::frameDone() {
  frameCallback_ = nullptr;
  backend_.frameShown();
  if (nextFrame_) {
    // The content's next frame, drawn from the loop in this same wake-up (not inside the
    // dispatch of the compositor's events), then committed with whatever else waits.
    runLoop().post([this, alive = std::weak_ptr<bool>(alive_), draw = std::move(nextFrame_)] {
      draw();
      if (!alive.expired()) commit();
    });
    nextFrame_ = nullptr;
    return;
  }
  commit();
}

// --- Pointer ---------------------------------------------------------------------------------

void WaylandWindow::setCursor(CursorShape shape) {
  cursor_ = shape;
  backend_.showCursor(this, shape);
}

NSPoint WaylandWindow::screenPosition(NSPoint surfacePosition) const {
  return {appliedOrigin_.x + surfacePosition.x, appliedOrigin_.y + surfacePosition.y};
}

void WaylandWindow::deliver(PointerEvent::Phase phase, NSPoint position, int button, double dx,
                            double dy) {
  PointerEvent event;
  event.phase = phase;
  // Relative to where the content is now, which a drag may have moved since the
  // compositor measured the position.
  event.position = {position.x + appliedOrigin_.x - frame_.origin.x,
                    position.y + appliedOrigin_.y - frame_.origin.y};
  event.button = button;
  event.scrollDeltaX = dx;
  event.scrollDeltaY = dy;
  client_.backendPointerEvent(event);
}

void WaylandWindow::pointerEnter(NSPoint position) {
  lastSurfacePosition_ = position;
  if (dragging_ || pointerInside_) return;
  pointerInside_ = true;
  deliver(PointerEvent::Phase::Enter, position);
}

void WaylandWindow::pointerLeave() {
  primaryDown_ = false;
  // The compositor ended the implicit grab (the surface went, or the pointer did).
  dragging_ = false;
  if (!pointerInside_) return;
  pointerInside_ = false;
  deliver(PointerEvent::Phase::Leave, {-1, -1});
}

void WaylandWindow::moveTo(NSPoint origin) {
  const NSRect moved = withinOutput({origin, frame_.size});
  if (moved.origin == frame_.origin) return;
  const NSRect area = outputFrame();
  placement_.centred = false;
  placement_.left = static_cast<int>(moved.origin.x - area.origin.x);
  placement_.top = static_cast<int>(moved.origin.y - area.origin.y);
  frame_ = moved;
  placementDirty_ = true;
  scheduleCommit();
  client_.backendFrameChanged(frame_);
}

void WaylandWindow::pointerMotion(NSPoint position) {
  lastSurfacePosition_ = position;
  if (dragging_) {
    // Without relative motion, the compositor's positions during the press are taken as
    // relative to where the window was when the button went down, as wlroots compositors
    // report them while a button is held.
    if (!backend_.hasRelativePointer()) {
      moveTo({pressOrigin_.x + (position.x - pressPosition_.x),
              pressOrigin_.y + (position.y - pressPosition_.y)});
    }
    return;
  }
  deliver(PointerEvent::Phase::Move, position);
}

void WaylandWindow::pointerRelativeMotion(double dx, double dy) {
  if (!primaryDown_) return;
  // The pointer's travel since the press, whatever the window did meanwhile.
  pressTravel_.x += dx;
  pressTravel_.y += dy;
  if (dragging_) moveTo({pressOrigin_.x + pressTravel_.x, pressOrigin_.y + pressTravel_.y});
}

void WaylandWindow::pointerButton(int button, bool pressed) {
  if (button == 1) {
    primaryDown_ = pressed;
    if (pressed) {
      pressPosition_ = lastSurfacePosition_;
      pressOrigin_ = frame_.origin;
      pressTravel_ = {0, 0};
    }
  }
  if (dragging_) {
    if (button == 1 && !pressed) {
      dragging_ = false;
      deliver(PointerEvent::Phase::Up, lastSurfacePosition_, 1);
    }
    return;
  }
  deliver(pressed ? PointerEvent::Phase::Down : PointerEvent::Phase::Up, lastSurfacePosition_,
          button);
}

void WaylandWindow::pointerScroll(double dx, double dy) {
  if (dragging_) return;
  deliver(PointerEvent::Phase::Scroll, lastSurfacePosition_, 0, dx, dy);
}

platform::Status WaylandWindow::beginDrag() {
  if (dragging_ || !primaryDown_) {
    // The button was let go before the request came: there is nothing to drag with.
    return platform::Status::success();
  }
  // The drag counts from where the button went down: the pointer has moved on by the time
  // the content decides that this press is a drag.
  dragging_ = true;
  if (backend_.hasRelativePointer()) {
    moveTo({pressOrigin_.x + pressTravel_.x, pressOrigin_.y + pressTravel_.y});
  } else {
    moveTo({pressOrigin_.x + (lastSurfacePosition_.x - pressPosition_.x),
            pressOrigin_.y + (lastSurfacePosition_.y - pressPosition_.y)});
  }
  return platform::Status::success();
}

}  // namespace platform::wayland

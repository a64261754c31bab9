// SPDX-License-Identifier: GPL-3.0-or-later
// One panel window of the Wayland backend: a layer surface on the overlay layer of the
// primary output, with keyboard interactivity none while the window is non-activating.
//
// Promise: the window never takes the keyboard; it is centred by the compositor (no
// anchor) while its frame is the centred one, and otherwise placed by margins from the
// output's top-left corner, always within the output. What `present` drew is kept, so a
// window shown again, or a buffer the compositor let go of, is brought up to date without
// asking the content; only what changed since a buffer last showed the frame is copied and
// damaged. A frame is committed only after the compositor asked for one (frame callbacks),
// and the content's animations are drawn when it asks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/run_loop.h"
#include "platform/wayland/shm_buffer.h"

struct wl_callback;
struct wl_output;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct zwlr_layer_surface_v1;

namespace platform::wayland {

class WaylandBackend;

class WaylandWindow final : public BackendWindow {
 public:
  WaylandWindow(WaylandBackend& backend, WindowClient& client,
                const WindowDescription& description);
  ~WaylandWindow() override;
  WaylandWindow(const WaylandWindow&) = delete;
  WaylandWindow& operator=(const WaylandWindow&) = delete;

  // BackendWindow
  platform::Status setFrame(NSRect frame) override;
  platform::Status setTitle(const std::string& title) override;
  platform::Status setStyleMask(NSWindowStyleMask mask) override;
  platform::Status setTitleBarAppearance(const TitleBarAppearance& appearance) override;
  platform::Status setLevel(NSWindowLevel level) override;
  platform::Status setCollectionBehavior(NSWindowCollectionBehavior behavior) override;
  platform::Status setFloatingPanel(bool floating) override;
  platform::Status setHidesOnDeactivate(bool hides) override;
  platform::Status setSizeLimits(NSSize min, NSSize max) override;
  platform::Status setBackgroundColor(std::uint32_t argb, bool opaque) override;
  platform::Status setSkipTaskbar(bool skip) override;
  platform::Status orderFront(bool takeFocus) override;
  platform::Status orderOut() override;
  platform::Status resignFocus() override;
  platform::Status setZoomed(bool zoomed) override;
  platform::Status setMiniaturized(bool miniaturized) override;
  platform::Status setFullScreen(bool fullScreen) override;
  platform::Status beginDrag() override;
  double scale() const override;
  void present(const PixelBuffer& pixels, std::span<const PixelRect> damage) override;
  // At the frame callback of the commit made or on its way, in the same wake-up.
  bool requestFrame(std::function<void()> draw) override;
  void setCursor(CursorShape shape) override;

  CursorShape cursor() const { return cursor_; }
  // Commits what waits to be shown, after the work under way.
  void scheduleCommit();

  // Pointer input from the backend, in surface coordinates (logical points).
  void pointerEnter(NSPoint position);
  void pointerLeave();
  void pointerMotion(NSPoint position);
  // The pointer's own motion, in logical points, where the compositor reports it.
  void pointerRelativeMotion(double dx, double dy);
  void pointerButton(int button, bool pressed);
  void pointerScroll(double dx, double dy);
  // Where the pointer is on the screen (frame coordinates), for the backend.
  NSPoint screenPosition(NSPoint surfacePosition) const;

  // Protocol callbacks.
  void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
  void closedByCompositor();
  void afterClosed();
  void frameDone();
  void placementApplied(wl_callback* sync);
  void enteredOutput(wl_output* output);
  void leftOutput(wl_output* output);
  // An output's properties changed (its scale among them).
  void outputChanged(wl_output* output);
  void preferredScale(double scale);

 private:
  // Without fractional scaling: the largest scale of the outputs the surface is on.
  void followOutputScale();
  struct Placement {
    bool centred = true;
    // Margins from the output's top-left corner, when not centred.
    int left = 0;
    int top = 0;
  };

  void createSurface();
  void destroySurface();
  void applyPlacement();
  // Moves the window by a drag, within the output.
  void moveTo(NSPoint origin);
  void sendPlacement();
  // Asks the compositor to say when it has the placement just committed.
  void syncPlacement();
  void updateScale(double scale);
  void commit();
  void commitNow();
  ShmBuffer* freeBuffer(int width, int height);
  NSSize clampSize(NSSize size) const;
  // The output area frames are measured in, and the centred origin for `size` there.
  NSRect outputFrame() const;
  NSPoint centredOrigin(NSSize size) const;
  NSRect withinOutput(NSRect frame) const;
  bool nonActivating() const { return (styleMask_ & NSWindowStyleMaskNonactivatingPanel) != 0; }
  void deliver(PointerEvent::Phase phase, NSPoint position, int button = 0, double dx = 0,
               double dy = 0);

  WaylandBackend& backend_;
  WindowClient& client_;
  NSRect frame_{};
  NSSize minSize_{0, 0};
  NSSize maxSize_{kNoSizeLimit, kNoSizeLimit};
  NSWindowStyleMask styleMask_ = 0;
  Placement placement_{};
  // Counts placements sent; the compositor has applied the one numbered `applied_`.
  std::uint64_t placementSent_ = 0;
  std::uint64_t placementApplied_ = 0;
  // Syncs sent after placements, and the placement each one follows.
  std::map<wl_callback*, std::uint64_t> placementSyncs_;
  // The window's origin as the compositor last applied it: pointer positions are relative
  // to it until the next placement is known to be in place.
  NSPoint appliedOrigin_{};
  NSPoint pendingOrigin_{};

  bool wantVisible_ = false;
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layerSurface_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  bool configured_ = false;
  wl_callback* frameCallback_ = nullptr;
  // What the content draws at the next frame callback. Dropped (the content then times the
  // frame itself) when no callback is on its way.
  std::function<void()> nextFrame_;
  // The output the surface was made on, and the sync that follows its closing.
  const wl_output* surfaceOutput_ = nullptr;
  wl_callback* closeSync_ = nullptr;
  bool commitPosted_ = false;
  // Double-buffered state waiting for the next commit.
  bool placementDirty_ = true;
  bool interactivityDirty_ = false;
  RunLoop::Id resizeTimer_ = 0;
  bool resizeWaited_ = false;
  double scale_ = 1.0;
  int bufferScale_ = 1;

  // The latest frame the content presented, and what changed in it since the last commit.
  std::vector<std::uint8_t> framePixels_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  double frameScale_ = 1.0;
  std::vector<PixelRect> damage_;
  bool sizeChanged_ = false;
  std::vector<std::unique_ptr<ShmBuffer>> buffers_;
  // Buffers of an old size that the compositor still holds.
  std::vector<std::unique_ptr<ShmBuffer>> retired_;

  CursorShape cursor_ = CursorShape::Arrow;
  bool pointerInside_ = false;
  NSPoint lastSurfacePosition_{};
  bool primaryDown_ = false;
  // The primary button's press: where it went down (surface), where the window was, and
  // how far the pointer has travelled since (relative motion).
  NSPoint pressPosition_{};
  NSPoint pressOrigin_{};
  NSPoint pressTravel_{};
  bool dragging_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The outputs the surface is on, in the order it entered them.
  std::vector<wl_output*> outputs_;
};

}  // namespace platform::wayland

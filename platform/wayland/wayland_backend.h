// SPDX-License-Identifier: GPL-3.0-or-later
// The Wayland backend: one connection to a compositor that offers layer-shell, a virtual
// keyboard and data-control, serving the panel windows, the keyboard, the clipboard and
// the outputs of the process.
//
// Promise: nothing the backend sends waits in libwayland's buffer while the run loop
// sleeps (a socket that would block is flushed when it can take more), and events
// libwayland has already read are dispatched without waiting for the socket again. A lost
// connection is a fatal failure (platform/fatal_failure.h): the program ends with one line
// and status 1.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/run_loop.h"

struct wl_compositor;
struct wl_cursor_theme;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct zwlr_data_control_manager_v1;
struct zwlr_layer_shell_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;

namespace platform::wayland {

class DataControlClipboard;
class VirtualKeyboard;
class WaylandWindow;

// A rectangle in the compositor's logical coordinates.
struct OutputRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One output, in the compositor's logical coordinates.
struct Output {
  std::uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  // From wl_output: position, current mode in pixels, transform, integer scale.
  int x = 0;
  int y = 0;
  int modeWidth = 0;
  int modeHeight = 0;
  int transform = 0;
  int scale = 1;
  // From xdg-output, when the compositor offers it.
  std::optional<OutputRect> logical;

  OutputRect logicalRect() const;
};

class WaylandBackend final : public Backend {
 public:
  // Connects to $WAYLAND_DISPLAY. Null, with the reason in `why`, when there is no
  // compositor there or it lacks a protocol the backend needs.
  static Result<std::unique_ptr<WaylandBackend>> connect();
  ~WaylandBackend() override;
  WaylandBackend(const WaylandBackend&) = delete;
  WaylandBackend& operator=(const WaylandBackend&) = delete;

  // Backend
  std::unique_ptr<BackendWindow> createWindow(WindowClient& client,
                                              const WindowDescription& description) override;
  platform::Status setActivationPolicy(NSApplicationActivationPolicy policy) override;
  platform::Status activate(BackendWindow* keyCandidate) override;
  platform::Status deactivate() override;
  std::vector<ScreenDescription> screens() override;
  NSPoint pointerLocation() override;
  bool canCreateKeyEvent(KeyDirection direction) override;
  void postKeyEvent(const KeyEventDescription& event) override;
  void prepareKeyEvents(std::u16string_view units) override;
  bool isProcessTrusted() override;
  void showTrustPrompt() override;
  void writeClipboard(std::string utf8,
                      std::function<void(std::optional<std::string> failure)> done) override;

  // What the windows share.
  wl_display* display() const { return display_; }
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
  std::uint32_t layerShellVersion() const { return layerShellVersion_; }
  wp_viewporter* viewporter() const { return viewporter_; }
  wp_fractional_scale_manager_v1* fractionalScale() const { return fractionalScale_; }
  // Whether the pointer's own motion is reported (a drag then follows it, whatever the
  // compositor makes of surface positions while the window moves).
  bool hasRelativePointer() const { return relativePointer_ != nullptr; }
  // The output windows are placed on (the first the compositor announced); null when there
  // is none yet.
  const Output* primaryOutput() const;
  const Output* outputFor(const wl_output* output) const;
  // The primary output's top-left corner, the origin of window frames.
  NSPoint origin() const;

  // Sends what was asked now and dispatches, from the loop, events already read. Call after
  // every batch of requests.
  void flushSoon();
  void flush();
  // A window's picture is on the screen (its frame callback came): the virtual keyboard is
  // made after the first one.
  void frameShown();
  // Whether the connection takes more requests now: false while the compositor has not
  // read what it was sent. What makes many requests (typing, clipboard writes, frames)
  // waits meanwhile, and goes on when the rest has gone.
  bool canSend() const { return writeWatch_ == 0; }

  // Pointer and cursor, for the windows.
  void registerWindow(wl_surface* surface, WaylandWindow* window);
  void unregisterWindow(wl_surface* surface);
  // Shows `shape` as the pointer's cursor if the pointer is over `window`.
  void showCursor(const WaylandWindow* window, CursorShape shape);

  // Protocol callbacks.
  void global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
  void globalRemove(std::uint32_t name);
  void seatCapabilities(std::uint32_t capabilities);
  void pointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
  void pointerLeave(wl_surface* surface);
  void pointerMotion(double x, double y);
  void pointerButton(std::uint32_t button, bool pressed);
  void pointerAxis(std::uint32_t axis, double value);
  void pointerAxisDiscrete(std::uint32_t axis, int steps);
  void pointerFrame();
  void pointerRelativeMotion(double dx, double dy);
  void outputChanged(Output& output);

 private:
  explicit WaylandBackend(wl_display* display);
  std::string missingProtocols() const;
  void addXdgOutput(Output& output);
  void onReadable();
  void resumeSending();
  void dispatchPending();
  // Reports the lost connection as fatal and stops using it.
  void connectionLost();

  wl_display* display_;
  bool lost_ = false;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t seatVersion_ = 0;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  std::uint32_t layerShellVersion_ = 0;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_data_control_manager_v1* dataControl_ = nullptr;
  zxdg_output_manager_v1* xdgOutputManager_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;

  zwp_relative_pointer_manager_v1* relativePointerManager_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  zwp_relative_pointer_v1* relativePointer_ = nullptr;
  std::uint32_t enterSerial_ = 0;
  WaylandWindow* pointerWindow_ = nullptr;
  NSPoint pointerPosition_{};
  std::optional<NSPoint> lastPointerOnScreen_;
  // Scroll steps of the current pointer frame (discrete wheel notches, if any came).
  double scrollX_ = 0;
  double scrollY_ = 0;
  bool scrollDiscrete_ = false;
  bool scrolled_ = false;
  wl_cursor_theme* cursorTheme_ = nullptr;
  int cursorThemeScale_ = 0;
  wl_surface* cursorSurface_ = nullptr;
  std::optional<CursorShape> cursorShown_;
  std::map<wl_surface*, WaylandWindow*> windows_;

  // Made once the first picture is on the screen (its keymap costs the program and the
  // compositor a few milliseconds each, which the first picture need not wait for: the
  // compositor would compile it before drawing the picture), or at the first key event if
  // that comes sooner.
  VirtualKeyboard& keyboard();
  std::unique_ptr<VirtualKeyboard> keyboard_;
  std::unique_ptr<DataControlClipboard> clipboard_;
  RunLoop::Id readWatch_ = 0;
  RunLoop::Id writeWatch_ = 0;
  bool dispatchPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::wayland

// SPDX-License-Identifier: GPL-3.0-or-later
// Typing through KWin on KDE Plasma's Wayland session, for the X11 backend whose panel is
// an X11 window on XWayland.
//
// KWin gives the input-method protocol only to the virtual keyboard the user chose, which
// it starts itself with a connection of its own (WAYLAND_SOCKET). On that connection KWin
// says which text-input client has the focus (activate, deactivate), and a commit on the
// active context types any text there, whatever the keyboard layout. The same connection
// (or, when the user started Kelvanu by hand, one to WAYLAND_DISPLAY) also sets the Wayland
// clipboard through data-control, since KWin passes the X11 clipboard to native programs
// only after an X11 window had the focus.
//
// Promise: `focus()` reads what KWin sent up to that moment before it answers, so a
// keystroke goes by the route that matches the focus KWin knew when the click came. When
// the connection ends, the lost handler is called once; the route does nothing more after that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/run_loop.h"
#include "platform/x11/native_text_route.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_input_method_context_v1;
struct zwp_input_method_v1;

namespace platform::wayland {
class DataControlClipboard;
}

namespace platform::kde {

class KwinTextRoute final : public x11::NativeTextRoute {
 public:
  // Takes ownership of `display`, connected already. Returns null, with the reason in
  // `why`, when the compositor does not answer.
  static std::unique_ptr<KwinTextRoute> create(wl_display* display, std::string& why);
  ~KwinTextRoute() override;
  KwinTextRoute(const KwinTextRoute&) = delete;
  KwinTextRoute& operator=(const KwinTextRoute&) = delete;

  // Whether KWin gave this connection its input method: only the keyboard KWin started
  // has it.
  bool hasInputMethod() const { return inputMethod_ != nullptr; }
  // Whether the Wayland clipboard can be set.
  bool hasClipboard() const { return clipboard_ != nullptr; }
  // Whether the compositor announced any of the globals only KWin offers.
  bool isKwin() const { return kwinGlobals_; }
  // Runs once when the connection ends (nothing by default).
  void setLostHandler(std::function<void()> onLost) { onLost_ = std::move(onLost); }

  // NativeTextRoute
  x11::NativeFocus focus() override;
  [[nodiscard]] bool commit(const std::string& utf8) override;
  void writeClipboard(const std::string& utf8) override;

  // Protocol callbacks.
  void global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
  void activate(zwp_input_method_context_v1* context);
  void deactivate(zwp_input_method_context_v1* context);
  void commitState(zwp_input_method_context_v1* context, std::uint32_t serial);

 private:
  explicit KwinTextRoute(wl_display* display);
  // Reads and handles what the socket holds, without waiting.
  void readEvents();
  void flush();
  bool canSend() const { return writeWatch_ == 0 && !lost_; }
  void connectionLost();

  wl_display* display_;
  std::function<void()> onLost_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwp_input_method_v1* inputMethod_ = nullptr;
  zwlr_data_control_manager_v1* dataControl_ = nullptr;
  std::unique_ptr<wayland::DataControlClipboard> clipboard_;
  // The context KWin activated last and has not deactivated, with the serial of the text
  // input's state it last committed.
  zwp_input_method_context_v1* context_ = nullptr;
  std::uint32_t serial_ = 0;
  bool kwinGlobals_ = false;
  bool lost_ = false;
  RunLoop::Id readWatch_ = 0;
  RunLoop::Id writeWatch_ = 0;
};

}  // namespace platform::kde

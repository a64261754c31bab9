// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kde/kwin_text_route.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kde/protocols/input-method-unstable-v1-client.h"
#include "platform/translation.h"
#include "platform/wayland/data_control_clipboard.h"
#include "platform/wayland/protocols/wlr-data-control-unstable-v1-client.h"

namespace platform::kde {
namespace {

KwinTextRoute& routeOf(void* data) {
  return *static_cast<KwinTextRoute*>(data);
}

const wl_registry_listener kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) { routeOf(data).global(registry, name, interface, version); },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const zwp_input_method_v1_listener kInputMethodListener = {
    .activate = [](void* data, zwp_input_method_v1*,
                   zwp_input_method_context_v1* context) { routeOf(data).activate(context); },
    .deactivate = [](void* data, zwp_input_method_v1*,
                     zwp_input_method_context_v1* context) { routeOf(data).deactivate(context); },
};

// Of a context's events only the serial matters: a commit names the state it applies to.
// The text around the cursor, the content type and the rest are of no use to a keyboard
// that only ever types whole letters.
const zwp_input_method_context_v1_listener kContextListener = {
    .surrounding_text = [](void*, zwp_input_method_context_v1*, const char*, std::uint32_t,
                           std::uint32_t) {},
    .reset = [](void*, zwp_input_method_context_v1*) {},
    .content_type = [](void*, zwp_input_method_context_v1*, std::uint32_t, std::uint32_t) {},
    .invoke_action = [](void*, zwp_input_method_context_v1*, std::uint32_t, std::uint32_t) {},
    .commit_state = [](void* data, zwp_input_method_context_v1* context,
                       std::uint32_t serial) { routeOf(data).commitState(context, serial); },
    .preferred_language = [](void*, zwp_input_method_context_v1*, const char*) {},
};

// Globals that only KWin offers. Not every org_kde_ one: wlroots compositors offer KDE's
// server-decoration and idle protocols too.
bool isKwinGlobal(const char* interface) {
  constexpr const char* kKwinOnly[] = {
      "org_kde_plasma_shell",         "org_kde_plasma_virtual_desktop_management",
      "org_kde_kwin_appmenu_manager", "org_kde_kwin_shadow_manager",
      "kde_output_device_v2",
  };
  for (const char* name : kKwinOnly) {
    if (std::strcmp(interface, name) == 0) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<KwinTextRoute> KwinTextRoute::create(wl_display* display, std::string& why) {
  std::unique_ptr<KwinTextRoute> route(new KwinTextRoute(display));
  if (wl_display_roundtrip(display) < 0) {
    why = _("the Wayland compositor closed the connection at start");
    return nullptr;
  }
  if (route->dataControl_ != nullptr && route->seat_ != nullptr) {
    KwinTextRoute* raw = route.get();
    route->clipboard_ = std::make_unique<wayland::DataControlClipboard>(
        display, route->dataControl_, route->seat_, [raw] { raw->flush(); },
        [raw] { return raw->canSend(); });
    // The clipboard device exists before the first letter is copied.
    if (wl_display_roundtrip(display) < 0) {
      why = _("the Wayland compositor refused the clipboard device");
      return nullptr;
    }
  }
  route->readWatch_ = runLoop().watchReadable(wl_display_get_fd(display),
                                              [raw = route.get()] { raw->readEvents(); });
  route->flush();
  return route;
}

KwinTextRoute::KwinTextRoute(wl_display* display) : display_(display) {
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
}

KwinTextRoute::~KwinTextRoute() {
  if (hasRunLoop()) {
    if (readWatch_ != 0) runLoop().unwatch(readWatch_);
    if (writeWatch_ != 0) runLoop().unwatch(writeWatch_);
  }
  clipboard_.reset();
  if (context_ != nullptr) zwp_input_method_context_v1_destroy(context_);
  // The input method has no destructor request; its proxy goes with the connection.
  if (inputMethod_ != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(inputMethod_));
  if (dataControl_ != nullptr) zwlr_data_control_manager_v1_destroy(dataControl_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (!lost_) wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void KwinTextRoute::global(wl_registry* registry, std::uint32_t name, const char* interface,
                           std::uint32_t version) {
  if (isKwinGlobal(interface)) kwinGlobals_ = true;
  if (std::strcmp(interface, zwp_input_method_v1_interface.name) == 0 && inputMethod_ == nullptr) {
    inputMethod_ = static_cast<zwp_input_method_v1*>(
        wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
    zwp_input_method_v1_add_listener(inputMethod_, &kInputMethodListener, this);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
             dataControl_ == nullptr) {
    dataControl_ = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2U)));
  }
}

void KwinTextRoute::activate(zwp_input_method_context_v1* context) {
  // A new activation replaces one that was never deactivated.
  if (context_ != nullptr) zwp_input_method_context_v1_destroy(context_);
  context_ = context;
  serial_ = 0;
  zwp_input_method_context_v1_add_listener(context_, &kContextListener, this);
}

void KwinTextRoute::deactivate(zwp_input_method_context_v1* context) {
  if (context == context_) {
    context_ = nullptr;
    serial_ = 0;
  }
  if (context != nullptr) zwp_input_method_context_v1_destroy(context);
  flush();
}

void KwinTextRoute::commitState(zwp_input_method_context_v1* context, std::uint32_t serial) {
  if (context == context_) serial_ = serial;
}

x11::NativeFocus KwinTextRoute::focus() {
  if (lost_) return x11::NativeFocus::Unknown;
  // The click that asks has come from the X server; what KWin said before it may still
  // wait in the socket.
  readEvents();
  if (lost_) return x11::NativeFocus::Unknown;
  return context_ != nullptr ? x11::NativeFocus::CommitClient : x11::NativeFocus::Unknown;
}

bool KwinTextRoute::commit(const std::string& utf8) {
  if (lost_ || context_ == nullptr) return false;
  zwp_input_method_context_v1_commit_string(context_, serial_, utf8.c_str());
  flush();
  return !lost_;
}

void KwinTextRoute::writeClipboard(const std::string& utf8) {
  if (lost_ || !clipboard_) return;
  // The X11 clipboard is written too and reports for both; a Wayland side that fails
  // leaves that one in place.
  clipboard_->write(utf8, [](std::optional<std::string>) {});
}

void KwinTextRoute::readEvents() {
  if (lost_) return;
  // As the Wayland backend reads: prepare, read what is there without blocking, dispatch,
  // and go on while more has come, up to a bound.
  constexpr int kReadRounds = 64;
  const int fd = wl_display_get_fd(display_);
  for (int round = 0; round < kReadRounds && !lost_; ++round) {
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return connectionLost();
    }
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      wl_display_cancel_read(display_);
      break;
    }
    if (wl_display_read_events(display_) < 0) return connectionLost();
    if (wl_display_dispatch_pending(display_) < 0) return connectionLost();
  }
  if (!lost_ && wl_display_dispatch_pending(display_) < 0) return connectionLost();
  flush();
}

void KwinTextRoute::flush() {
  if (lost_) return;
  if (wl_display_flush(display_) >= 0) {
    if (writeWatch_ != 0) {
      runLoop().unwatch(writeWatch_);
      writeWatch_ = 0;
      if (clipboard_) clipboard_->resume();
    }
    return;
  }
  if (errno != EAGAIN) return connectionLost();
  // The socket is full: the rest goes once it takes more.
  if (writeWatch_ == 0) {
    writeWatch_ = runLoop().watchWritable(wl_display_get_fd(display_), [this] { flush(); });
  }
}

void KwinTextRoute::connectionLost() {
  if (lost_) return;
  lost_ = true;
  context_ = nullptr;
  if (readWatch_ != 0) runLoop().unwatch(readWatch_);
  if (writeWatch_ != 0) runLoop().unwatch(writeWatch_);
  readWatch_ = writeWatch_ = 0;
  if (onLost_) onLost_();
}

}  // namespace platform::kde

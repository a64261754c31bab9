// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/wayland_backend.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/fatal_failure.h"
#include "platform/wayland/data_control_clipboard.h"
#include "platform/wayland/layer_shell.h"
#include "platform/wayland/protocols/fractional-scale-v1-client.h"
#include "platform/wayland/protocols/relative-pointer-unstable-v1-client.h"
#include "platform/wayland/protocols/viewporter-client.h"
#include "platform/wayland/protocols/virtual-keyboard-unstable-v1-client.h"
#include "platform/wayland/protocols/wlr-data-control-unstable-v1-client.h"
#include "platform/wayland/protocols/xdg-output-unstable-v1-client.h"
#include "platform/wayland/virtual_keyboard.h"
#include "platform/wayland/wayland_window.h"
#include "platform/wayland_backend_factory.h"

namespace platform::wayland {
namespace {

// How far one notch of a wheel scrolls, in logical points (as on X11).
constexpr double kScrollStep = 40.0;
// The cursor's size in logical points when the environment names none.
constexpr int kDefaultCursorSize = 24;

// The data pointer of the registry, seat, pointer and relative pointer listeners is the backend
// itself, passed as `this` when each was added. The output listeners get an Output instead and go
// through outputOf; mixing the two would cast to the wrong type.
WaylandBackend& backendOf(void* data) {
  return *static_cast<WaylandBackend*>(data);
}

// libwayland keeps the address of a listener table, not a copy, so these tables have to live as
// long as the proxies. It also calls an entry for each event the bound version can send, and a
// null entry aborts the program: events of no interest get an empty lambda.
const wl_registry_listener kRegistryListener = {
    .global = [](void* data, wl_registry* registry, uint32_t name, const char* interface,
                 uint32_t version) { backendOf(data).global(registry, name, interface, version); },
    .global_remove = [](void* data, wl_registry*,
                        uint32_t name) { backendOf(data).globalRemove(name); },
};

const wl_seat_listener kSeatListener = {
    .capabilities = [](void* data, wl_seat*,
                       uint32_t capabilities) { backendOf(data).seatCapabilities(capabilities); },
    .name = [](void*, wl_seat*, const char*) {},
};

// Since pointerFrame hands scrolling over, the axis events here only add to totals.
// `axis_value120` belongs to version 8 of the seat's interfaces and the seat is bound at 7 at
// most, so `axis_discrete` is the one that counts notches.
const wl_pointer_listener kPointerListener = {
    .enter =
        [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
          backendOf(data).pointerEnter(serial, surface, wl_fixed_to_double(x),
                                       wl_fixed_to_double(y));
        },
    .leave = [](void* data, wl_pointer*, uint32_t,
                wl_surface* surface) { backendOf(data).pointerLeave(surface); },
    .motion =
        [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
          backendOf(data).pointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .button =
        [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
          backendOf(data).pointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
        },
    .axis = [](void* data, wl_pointer*, uint32_t, uint32_t axis,
               wl_fixed_t value) { backendOf(data).pointerAxis(axis, wl_fixed_to_double(value)); },
    .frame = [](void* data, wl_pointer*) { backendOf(data).pointerFrame(); },
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void* data, wl_pointer*, uint32_t axis,
                        int32_t steps) { backendOf(data).pointerAxisDiscrete(axis, steps); },
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const zwp_relative_pointer_v1_listener kRelativePointerListener = {
    .relative_motion =
        [](void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy,
           wl_fixed_t, wl_fixed_t) {
          backendOf(data).pointerRelativeMotion(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
        },
};

Output& outputOf(void* data) {
  return *static_cast<Output*>(data);
}

// The output listeners reach the backend through this: an Output has no pointer back.
WaylandBackend* gBackend = nullptr;

// Geometry, mode and scale only store their values in the Output; `done` closes the group. Windows
// are told at that point, so they never look at an output with a new mode and an old scale.
const wl_output_listener kOutputListener = {
    .geometry =
        [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t transform) {
          Output& output = outputOf(data);
          output.x = x;
          output.y = y;
          output.transform = transform;
        },
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
          // A compositor may list several modes; only the one in use gives the output's size.
          if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
          Output& output = outputOf(data);
          output.modeWidth = width;
          output.modeHeight = height;
        },
    .done =
        [](void* data, wl_output*) {
          // The backend pointer is null outside a backend's life, between the end of its
          // destructor and the next constructor.
          if (gBackend != nullptr) gBackend->outputChanged(outputOf(data));
        },
    .scale = [](void* data, wl_output*,
                int32_t factor) { outputOf(data).scale = std::max(1, factor); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

// Position and size come as separate events, so each handler starts from the rectangle held so far
// and replaces only its own half. A position alone leaves width and height at their defaults, and
// logicalRect uses the rectangle only once both are positive.
const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
          Output& output = outputOf(data);
          OutputRect rect = output.logical.value_or(OutputRect{});
          rect.x = x;
          rect.y = y;
          output.logical = rect;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
          Output& output = outputOf(data);
          OutputRect rect = output.logical.value_or(OutputRect{});
          rect.width = width;
          rect.height = height;
          output.logical = rect;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// The release request, which tells the compositor that the client is done with the output, exists
// only from a certain version of wl_output. Sending it on an older binding would be a protocol
// error, so there only the client's side is freed.
void releaseOutput(Output& output) {
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output.output)) >=
      WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(output.output);
  } else {
    wl_output_destroy(output.output);
  }
}

// Binds at the lower of the version offered and the version this code is written for: offered 9
// and wanted 7 gives 7, offered 4 and wanted 7 gives 4. Asking for more than is offered is a
// protocol error, and binding higher than wanted could bring events the listener tables have no
// entry for.
template <class T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

// The logical rectangle from xdg-output wins when it is complete. Otherwise it is worked out from
// the mode, which is in physical pixels: 3840 by 2160 with transform 1 and scale 2 becomes 2160 by
// 3840, then 1080 by 1920. Width and height are at least 1, even before any mode has arrived.
OutputRect Output::logicalRect() const {
  if (logical && logical->width > 0 && logical->height > 0) return *logical;
  int width = modeWidth, height = modeHeight;
  // Quarter turns swap the sides.
  if (transform % 2 == 1) std::swap(width, height);
  const int factor = std::max(1, scale);
  return {x, y, std::max(1, width / factor), std::max(1, height / factor)};
}

// Two round trips are needed: the first makes the registry announce the globals, which `global`
// binds, and the second brings the events those bound objects send in turn. Both block, so the
// socket is handed to the run loop only after them.
Result<std::unique_ptr<WaylandBackend>> WaylandBackend::connect() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A WAYLAND_DISPLAY that starts with a slash is a full socket path and needs no runtime
  // directory; any other name is looked up inside XDG_RUNTIME_DIR.
  if ((name == nullptr || name[0] != '/') && (runtime == nullptr || runtime[0] == '\0')) {
    // libwayland would say so itself, on a line of its own.
    return Status::failure("cannot reach the Wayland compositor: XDG_RUNTIME_DIR is not set");
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return Status::failure(std::string("cannot connect to the Wayland compositor at ") +
                           (name != nullptr && *name != '\0' ? name : "wayland-0"));
  }
  // The backend owns the display from here on. Each early return below destroys it, which also
  // disconnects, so the destructor has to cope with a backend that is only partly set up.
  std::unique_ptr<WaylandBackend> backend(new WaylandBackend(display));
  // The globals first.
  if (wl_display_roundtrip(display) < 0) {
    return Status::failure("the Wayland compositor closed the connection at start");
  }
  // Has to come before the clipboard is made, which is given the data control manager and the seat
  // found in the first round trip.
  if (std::string missing = backend->missingProtocols(); !missing.empty())
    return Status::failure(missing);

  // The raw pointers in these callbacks hold because the backend owns the clipboard and destroys
  // it in its own destructor, before the display goes.
  auto flush = [raw = backend.get()] { raw->flushSoon(); };
  auto canSend = [raw = backend.get()] { return raw->canSend(); };
  backend->clipboard_ = std::make_unique<DataControlClipboard>(display, backend->dataControl_,
                                                               backend->seat_, flush, canSend);
  // One more round trip brings what the globals announce (the outputs' modes and logical
  // geometry, the seat's devices) and makes the clipboard device, so that it exists before
  // anything is copied. The virtual keyboard comes once the first picture shows; the
  // compositor handles requests in order, so it exists before any letter sent with it.
  if (wl_display_roundtrip(display) < 0) {
    return Status::failure(
        "the Wayland compositor closed the connection at start, or refused the clipboard "
        "device");
  }
  backend->readWatch_ = runLoop().watchReadable(wl_display_get_fd(display),
                                                [raw = backend.get()] { raw->onReadable(); });
  // Sends what is still buffered and posts a dispatch for events that the round trip read but did
  // not handle.
  backend->flushSoon();
  return backend;
}

// The listener is added before anything is read from the connection, so the first round trip in
// connect() delivers every global to it.
WaylandBackend::WaylandBackend(wl_display* display) : display_(display) {
  gBackend = this;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
}

// Objects go before the managers and the seat they came from, and the connection goes last, since
// each release request needs a live display. Null checks cover a connect() that failed half way.
WaylandBackend::~WaylandBackend() {
  *alive_ = false;
  // The run loop may already be gone when the program ends; its watches are then not touched.
  if (hasRunLoop()) {
    if (readWatch_ != 0) runLoop().unwatch(readWatch_);
    if (writeWatch_ != 0) runLoop().unwatch(writeWatch_);
  }
  // The keyboard and the clipboard hold callbacks into this backend and proxies on its display, so
  // they go while both still work.
  keyboard_.reset();
  clipboard_.reset();
  if (cursorSurface_ != nullptr) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
  if (relativePointer_ != nullptr) zwp_relative_pointer_v1_destroy(relativePointer_);
  if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
  if (relativePointerManager_ != nullptr)
    zwp_relative_pointer_manager_v1_destroy(relativePointerManager_);
  for (auto& output : outputs_) {
    if (output->xdgOutput != nullptr) zxdg_output_v1_destroy(output->xdgOutput);
    releaseOutput(*output);
  }
  if (fractionalScale_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScale_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (xdgOutputManager_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputManager_);
  if (dataControl_ != nullptr) zwlr_data_control_manager_v1_destroy(dataControl_);
  // Frees the proxy on the client's side only; no request goes to the compositor.
  if (keyboardManager_ != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboardManager_));
  if (layerShell_ != nullptr) {
    // The layer shell has a destroy request from version 3 on; on an older binding only the proxy
    // is freed.
    if (layerShellVersion_ >= 3) {
      zwlr_layer_shell_v1_destroy(layerShell_);
    } else {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    }
  }
  if (seat_ != nullptr) {
    // wl_seat has its release request from version 5 on.
    if (seatVersion_ >= 5) {
      wl_seat_release(seat_);
    } else {
      wl_seat_destroy(seat_);
    }
  }
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  // Disconnecting does not send what is buffered, so the release requests above are flushed first.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
  // Clears the pointer only if it is still this backend's, so that a backend made later keeps its
  // own.
  if (gBackend == this) gBackend = nullptr;
}

// --- Globals ---------------------------------------------------------------------------------

void WaylandBackend::global(wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
  // Globals come in an order the compositor chooses, and may also come later while the program
  // runs. For everything but outputs the first one offered is kept and further ones are ignored;
  // each output gets an entry of its own.
  const std::string_view id(interface);
  if (id == wl_compositor_interface.name && compositor_ == nullptr) {
    // Version 4 is the first with wl_surface_damage_buffer, which showCursor uses. An older
    // compositor global is left unbound, so missingProtocols reports it as missing.
    if (version >= 4)
      compositor_ = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
  } else if (id == wl_shm_interface.name && shm_ == nullptr) {
    shm_ = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (id == wl_seat_interface.name && seat_ == nullptr) {
    // Remembered because the seat and the pointer made from it share this version, and it decides
    // which release requests exist.
    seatVersion_ = std::min<std::uint32_t>(version, 7);
    seat_ = bind<wl_seat>(registry, name, &wl_seat_interface, version, 7);
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (id == zwlr_layer_shell_v1_interface.name && layerShell_ == nullptr) {
    layerShellVersion_ = std::min<std::uint32_t>(version, 4);
    layerShell_ =
        bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
  } else if (id == zwp_virtual_keyboard_manager_v1_interface.name && keyboardManager_ == nullptr) {
    keyboardManager_ = bind<zwp_virtual_keyboard_manager_v1>(
        registry, name, &zwp_virtual_keyboard_manager_v1_interface, version, 1);
  } else if (id == zwlr_data_control_manager_v1_interface.name && dataControl_ == nullptr) {
    dataControl_ = bind<zwlr_data_control_manager_v1>(
        registry, name, &zwlr_data_control_manager_v1_interface, version, 2);
  } else if (id == zxdg_output_manager_v1_interface.name && xdgOutputManager_ == nullptr) {
    xdgOutputManager_ =
        bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
    // Outputs announced before this manager get their xdg-output now; those announced after it get
    // theirs in the wl_output branch. Either order ends with one for each output.
    for (auto& output : outputs_) addXdgOutput(*output);
  } else if (id == zwp_relative_pointer_manager_v1_interface.name &&
             relativePointerManager_ == nullptr) {
    relativePointerManager_ = bind<zwp_relative_pointer_manager_v1>(
        registry, name, &zwp_relative_pointer_manager_v1_interface, version, 1);
  } else if (id == wp_viewporter_interface.name && viewporter_ == nullptr) {
    viewporter_ = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
  } else if (id == wp_fractional_scale_manager_v1_interface.name && fractionalScale_ == nullptr) {
    fractionalScale_ = bind<wp_fractional_scale_manager_v1>(
        registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (id == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    // The registry's number for this global, the only thing globalRemove is given to find the
    // output again.
    output->name = name;
    output->output = bind<wl_output>(registry, name, &wl_output_interface, version, 4);
    // The listeners keep the address of the Output. It is allocated on its own and `outputs_`
    // holds only pointers, so the address stays valid when the vector grows or an entry is erased.
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    addXdgOutput(*output);
    outputs_.push_back(std::move(output));
  }
}

void WaylandBackend::addXdgOutput(Output& output) {
  // Does nothing while the manager is not there yet or when the output already has its xdg-output,
  // so both branches of `global` may call it.
  if (xdgOutputManager_ == nullptr || output.xdgOutput != nullptr) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager_, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

void WaylandBackend::globalRemove(std::uint32_t name) {
  const auto found = std::find_if(outputs_.begin(), outputs_.end(),
                                  [name](const auto& output) { return output->name == name; });
  // Only outputs are looked up: the removal of any other global leaves its object bound.
  if (found == outputs_.end()) return;
  // A window on this output hears of it through its layer surface's closing.
  if ((*found)->xdgOutput != nullptr) zxdg_output_v1_destroy((*found)->xdgOutput);
  // The xdg-output is made from the wl_output, so it is destroyed first. The Output itself is
  // erased last, because releaseOutput still reads the proxy from it.
  releaseOutput(**found);
  outputs_.erase(found);
}

// Names only what the backend cannot start without. Viewporter, fractional scale, relative pointer
// and xdg-output are optional and are checked for null where they are used.
std::string WaylandBackend::missingProtocols() const {
  std::vector<std::string> missing;
  if (compositor_ == nullptr) missing.push_back("wl_compositor version 4");
  if (shm_ == nullptr) missing.push_back("wl_shm");
  if (seat_ == nullptr) missing.push_back("wl_seat");
  if (layerShell_ == nullptr) missing.push_back("zwlr_layer_shell_v1 (layer shell)");
  if (keyboardManager_ == nullptr)
    missing.push_back("zwp_virtual_keyboard_manager_v1 (virtual keyboard)");
  if (dataControl_ == nullptr) missing.push_back("zwlr_data_control_manager_v1 (data control)");
  if (missing.empty()) return {};
  std::string why = "the Wayland compositor does not offer ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Puts " or " before the last name and commas before the others: three missing give "wl_shm,
    // wl_seat or zwlr_layer_shell_v1 (layer shell)", two give "wl_shm or wl_seat".
    if (i > 0) why += i + 1 == missing.size() ? " or " : ", ";
    why += missing[i];
  }
  return why;
}

// The primary output is the one announced first among those still present; when it is removed, the
// next in line takes its place and origin() moves with it.
const Output* WaylandBackend::primaryOutput() const {
  return outputs_.empty() ? nullptr : outputs_.front().get();
}

const Output* WaylandBackend::outputFor(const wl_output* output) const {
  for (const auto& candidate : outputs_) {
    if (candidate->output == output) return candidate.get();
  }
  return nullptr;
}

// The primary output's corner in the compositor's layout. screens() subtracts it from each output,
// so the primary screen starts at (0, 0).
NSPoint WaylandBackend::origin() const {
  const Output* primary = primaryOutput();
  if (primary == nullptr) return {0, 0};
  const OutputRect rect = primary->logicalRect();
  return {static_cast<double>(rect.x), static_cast<double>(rect.y)};
}

void WaylandBackend::outputChanged(Output& output) {
  // Screens are read afresh whenever they are asked for; the windows on the output look
  // whether their scale changed with it. Copied first: a window's client may close
  // windows while it hears of a new scale.
  std::vector<wl_surface*> surfaces;
  for (const auto& [surface, window] : windows_) surfaces.push_back(surface);
  for (wl_surface* surface : surfaces) {
    // The saved surface pointers serve only as keys and are never followed, so one whose window
    // has closed in the meantime is simply not found.
    const auto found = windows_.find(surface);
    if (found != windows_.end()) found->second->outputChanged(output.output);
  }
}

// --- Connection ------------------------------------------------------------------------------

void WaylandBackend::connectionLost() {
  // EPROTO means the compositor rejected a request, and libwayland then knows the error code and
  // the interface concerned. With any other error there is only the lost connection to report.
  const int error = wl_display_get_error(display_);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    char line[256];
    std::snprintf(line, sizeof line, "the Wayland compositor ended the connection (error %u on %s)",
                  code, interface != nullptr ? interface->name : "an object");
    reportFatalFailure(line);
  } else {
    reportFatalFailure("lost the connection to the Wayland compositor");
  }
  // Nothing can be handed over on a connection that is gone: the connection is not used
  // again, and the program ends once the run loop returns.
  lost_ = true;
  // A closed socket stays readable, so a watch left in place would wake the loop again and again.
  // With `lost_` set, flush, dispatchPending and onReadable return at once.
  if (readWatch_ != 0) runLoop().unwatch(readWatch_);
  if (writeWatch_ != 0) runLoop().unwatch(writeWatch_);
  readWatch_ = writeWatch_ = 0;
}

// Sends what libwayland has buffered without blocking. A write watch exists just while the socket
// is too full to take the rest, and the watch calls this method again until everything has gone.
void WaylandBackend::flush() {
  if (lost_) return;
  if (wl_display_flush(display_) >= 0) {
    if (writeWatch_ != 0) {
      // An idle socket is almost always writable, so the watch is removed as soon as the buffer is
      // empty.
      runLoop().unwatch(writeWatch_);
      writeWatch_ = 0;
      // Posted rather than called: this flush may have been started by the clipboard or the
      // keyboard, which would otherwise be resumed in the middle of their own work.
      runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) resumeSending();
      });
    }
    return;
  }
  // EAGAIN means only that the socket is full, and libwayland keeps the unsent rest. Any other
  // error is final.
  if (errno != EAGAIN) {
    connectionLost();
    return;
  }
  // The socket is full: the rest goes once it can take more.
  if (writeWatch_ == 0) {
    writeWatch_ = runLoop().watchWritable(wl_display_get_fd(display_), [this] { flush(); });
  }
}

void WaylandBackend::resumeSending() {
  // Other requests may have filled the socket again between the post and this call; the next flush
  // that empties it posts another resume.
  if (!canSend()) return;
  if (clipboard_) clipboard_->resume();
  if (keyboard_) keyboard_->resume();
  // Copied first: a window may go while it commits.
  std::vector<WaylandWindow*> windows;
  for (const auto& [surface, window] : windows_) windows.push_back(window);
  for (WaylandWindow* window : windows) {
    // Compares addresses without following them, so a window destroyed by an earlier commit in
    // this loop is skipped.
    if (std::find_if(windows_.begin(), windows_.end(), [window](const auto& entry) {
          return entry.second == window;
        }) != windows_.end()) {
      window->scheduleCommit();
    }
  }
}

// Flushes at once and posts a single dispatch, however many calls come before it runs.
void WaylandBackend::flushSoon() {
  flush();
  if (dispatchPosted_) return;
  // Requests that waited for replies may have brought events into libwayland's queue;
  // the socket will not wake the loop for those.
  dispatchPosted_ = true;
  runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // Cleared before dispatching, so that a handler which calls flushSoon can post the next
    // dispatch.
    dispatchPosted_ = false;
    dispatchPending();
  });
}

void WaylandBackend::dispatchPending() {
  if (lost_) return;
  if (wl_display_dispatch_pending(display_) < 0) return connectionLost();
  // Handlers may have made requests while they ran; these go out now instead of waiting for the
  // next event.
  flush();
}

void WaylandBackend::onReadable() {
  // The one thread reads: prepare, read what the socket holds (without blocking), then
  // dispatch it. A compositor drops a client that lets its events pile up, and
  // libwayland reads a few kilobytes at a time: read on while more is there, up to a
  // bound that keeps the loop's other work going.
  constexpr int kReadRounds = 64;
  if (lost_) return;
  const int fd = wl_display_get_fd(display_);
  for (int round = 0; round < kReadRounds; ++round) {
    // libwayland refuses to prepare a read while events are still queued, so they are dispatched
    // until it agrees. Once it has agreed, wl_display_read_events must follow, as it does right
    // after the loop.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return connectionLost();
    }
    if (wl_display_read_events(display_) < 0) return connectionLost();
    if (wl_display_dispatch_pending(display_) < 0) return connectionLost();
    // A poll with a timeout of zero only asks whether more has arrived; the loop ends at once when
    // nothing has.
    pollfd more{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&more, 1, 0) <= 0 || (more.revents & POLLIN) == 0) break;
  }
  flush();
}

// --- Pointer and cursor ----------------------------------------------------------------------

void WaylandBackend::seatCapabilities(std::uint32_t capabilities) {
  // The event carries the whole set of devices each time, so it is compared with what is held: a
  // pointer is made when one appears, dropped when it is gone, and left alone when nothing
  // changed.
  const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (hasPointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
    if (relativePointerManager_ != nullptr) {
      relativePointer_ =
          zwp_relative_pointer_manager_v1_get_relative_pointer(relativePointerManager_, pointer_);
      zwp_relative_pointer_v1_add_listener(relativePointer_, &kRelativePointerListener, this);
    }
  } else if (!hasPointer && pointer_ != nullptr) {
    // The compositor's leave event cannot be counted on once the pointer object is released, so
    // the window is told here.
    if (pointerWindow_ != nullptr) pointerWindow_->pointerLeave();
    pointerWindow_ = nullptr;
    // Made from the wl_pointer, so it goes before it.
    if (relativePointer_ != nullptr) zwp_relative_pointer_v1_destroy(relativePointer_);
    relativePointer_ = nullptr;
    // wl_pointer has its release request from version 3 on.
    if (seatVersion_ >= 3) {
      wl_pointer_release(pointer_);
    } else {
      wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
  }
  flushSoon();
}

void WaylandBackend::registerWindow(wl_surface* surface, WaylandWindow* window) {
  windows_[surface] = window;
}

void WaylandBackend::unregisterWindow(wl_surface* surface) {
  const auto found = windows_.find(surface);
  if (found == windows_.end()) return;
  // The window is on its way out: pointer events still to come must not reach it, and it gets no
  // leave call.
  if (pointerWindow_ == found->second) pointerWindow_ = nullptr;
  windows_.erase(found);
}

void WaylandBackend::pointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  // wl_pointer_set_cursor is accepted only with the serial of the latest enter, so it is kept for
  // cursor changes made later while the pointer stays inside.
  enterSerial_ = serial;
  // The cursor image is undefined after each enter. Forgetting the last shape makes showCursor set
  // it again even when the shape is the same.
  cursorShown_.reset();
  const auto found = windows_.find(surface);
  pointerWindow_ = found == windows_.end() ? nullptr : found->second;
  pointerPosition_ = {x, y};
  if (pointerWindow_ == nullptr) return;
  // `pointerWindow_` has to be set by now, since showCursor ignores any window but the one under
  // the pointer.
  showCursor(pointerWindow_, pointerWindow_->cursor());
  // Stored before the window hears of the event, so that a handler calling pointerLocation() gets
  // the new place. It is kept after a leave as the last known position.
  lastPointerOnScreen_ = pointerWindow_->screenPosition(pointerPosition_);
  pointerWindow_->pointerEnter(pointerPosition_);
}

void WaylandBackend::pointerLeave(wl_surface* surface) {
  (void)surface;
  WaylandWindow* window = pointerWindow_;
  // Cleared before the call, so that while the window handles the leave it no longer counts as
  // being under the pointer. If it was unregistered earlier there is nothing to call.
  pointerWindow_ = nullptr;
  if (window != nullptr) window->pointerLeave();
}

void WaylandBackend::pointerMotion(double x, double y) {
  pointerPosition_ = {x, y};
  if (pointerWindow_ == nullptr) return;
  lastPointerOnScreen_ = pointerWindow_->screenPosition(pointerPosition_);
  pointerWindow_->pointerMotion(pointerPosition_);
}

void WaylandBackend::pointerButton(std::uint32_t button, bool pressed) {
  if (pointerWindow_ == nullptr) return;
  // Left, middle and right become 1, 2 and 3; other buttons are dropped.
  int number = 0;
  switch (button) {
    case BTN_LEFT:
      number = 1;
      break;
    case BTN_MIDDLE:
      number = 2;
      break;
    case BTN_RIGHT:
      number = 3;
      break;
    default:
      return;
  }
  pointerWindow_->pointerButton(number, pressed);
}

void WaylandBackend::pointerAxis(std::uint32_t axis, double value) {
  // A wheel reports both notches and a continuous value for the same movement. Once a notch is
  // seen in this frame the value is ignored, or the turn would count twice.
  if (scrollDiscrete_) return;
  scrolled_ = true;
  // Continuous scrolling (a touchpad) is in surface points already.
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) scrollY_ += value;
  if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL) scrollX_ += value;
}

void WaylandBackend::pointerAxisDiscrete(std::uint32_t axis, int steps) {
  // Drops continuous values that came earlier in the frame. Only the first notch event does so, so
  // a vertical and a horizontal one in the same frame both count. One notch down with a value of
  // 15 scrolls 40 points, two notches 80.
  if (!scrollDiscrete_) scrollX_ = scrollY_ = 0;
  // A wheel's notches come before their continuous values in the same frame.
  scrollDiscrete_ = true;
  scrolled_ = true;
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) scrollY_ += steps * kScrollStep;
  if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL) scrollX_ += steps * kScrollStep;
}

void WaylandBackend::pointerFrame() {
  // The totals are copied and reset before the window is called, so the next frame starts from
  // zero whether or not a window took this one. Movements that cancel out to zero are not passed
  // on.
  const bool scrolled = scrolled_;
  const double dx = scrollX_, dy = scrollY_;
  scrolled_ = scrollDiscrete_ = false;
  scrollX_ = scrollY_ = 0;
  if (scrolled && pointerWindow_ != nullptr && (dx != 0 || dy != 0)) {
    pointerWindow_->pointerScroll(dx, dy);
  }
}

void WaylandBackend::pointerRelativeMotion(double dx, double dy) {
  if (pointerWindow_ != nullptr) pointerWindow_->pointerRelativeMotion(dx, dy);
}

void WaylandBackend::showCursor(const WaylandWindow* window, CursorShape shape) {
  // A window may ask for a cursor while the pointer is elsewhere; pointerEnter reads its shape
  // when the pointer arrives.
  if (pointer_ == nullptr || pointerWindow_ == nullptr || pointerWindow_ != window) return;
  if (cursorShown_ == shape) return;
  // Buffer scales are whole numbers, so a fractional scale is rounded up: 1.25 gives 2, the theme
  // is loaded at 24 * 2 = 48 pixels, and the compositor shows it at 24 points.
  const int scale = std::max(1, static_cast<int>(std::ceil(pointerWindow_->scale())));
  if (cursorTheme_ == nullptr || cursorThemeScale_ != scale) {
    if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
    int size = kDefaultCursorSize;
    if (const char* named = std::getenv("XCURSOR_SIZE"); named != nullptr) {
      // Text that is not a number parses as 0, which falls outside 1 to 256 like any unusable size
      // and leaves the default.
      const int parsed = std::atoi(named);
      if (parsed > 0 && parsed <= 256) size = parsed;
    }
    cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, shm_);
    cursorThemeScale_ = scale;
  }
  if (cursorTheme_ == nullptr) return;
  // Themes name the same shape differently, so the names are tried in order and the first one
  // found is used.
  const char* const arrowNames[] = {"left_ptr", "default", "arrow"};
  const char* const handNames[] = {"hand2", "pointer", "hand1", "pointing_hand"};
  wl_cursor* cursor = nullptr;
  for (const char* name : shape == CursorShape::PointingHand
                              ? std::span<const char* const>(handNames)
                              : std::span<const char* const>(arrowNames)) {
    cursor = wl_cursor_theme_get_cursor(cursorTheme_, name);
    if (cursor != nullptr) break;
  }
  // Without a usable image the cursor stays as it was, and `cursorShown_` is not updated, so the
  // next request tries again.
  if (cursor == nullptr || cursor->image_count == 0) return;
  // Only the first image is used; an animated cursor stands still.
  wl_cursor_image* image = cursor->images[0];
  // The buffer belongs to the theme and is not destroyed here.
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (buffer == nullptr) return;
  if (cursorSurface_ == nullptr) cursorSurface_ = wl_compositor_create_surface(compositor_);
  wl_surface_set_buffer_scale(cursorSurface_, scale);
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage_buffer(cursorSurface_, 0, 0, static_cast<int32_t>(image->width),
                           static_cast<int32_t>(image->height));
  wl_surface_commit(cursorSurface_);
  // The image's hotspot is in buffer pixels while the request takes surface points: a hotspot at
  // 10 with scale 2 is sent as 5.
  wl_pointer_set_cursor(pointer_, enterSerial_, cursorSurface_,
                        static_cast<int32_t>(image->hotspot_x) / scale,
                        static_cast<int32_t>(image->hotspot_y) / scale);
  cursorShown_ = shape;
  flushSoon();
}

// --- Windows, screens ------------------------------------------------------------------------

std::unique_ptr<BackendWindow> WaylandBackend::createWindow(WindowClient& client,
                                                            const WindowDescription& description) {
  return std::make_unique<WaylandWindow>(*this, client, description);
}

platform::Status WaylandBackend::setActivationPolicy(NSApplicationActivationPolicy policy) {
  (void)policy;
  return platform::Status::success();
}

platform::Status WaylandBackend::activate(BackendWindow* keyCandidate) {
  // A layer surface takes the keyboard only through its interactivity, which the window
  // sets from its style; there is no activation to ask for.
  (void)keyCandidate;
  return platform::Status::success();
}

platform::Status WaylandBackend::deactivate() {
  return platform::Status::success();
}

std::vector<ScreenDescription> WaylandBackend::screens() {
  std::vector<ScreenDescription> result;
  const NSPoint base = origin();
  for (const auto& output : outputs_) {
    const OutputRect rect = output->logicalRect();
    // Positions are relative to the primary output. With the primary at x 1920, an output at x 0
    // gets a frame starting at -1920.
    const NSRect frame = NSMakeRect(rect.x - base.x, rect.y - base.y, rect.width, rect.height);
    // The panel sits on the overlay layer above every bar: the whole output is free to it.
    result.push_back(
        {.frame = frame, .visibleFrame = frame, .scale = static_cast<double>(output->scale)});
  }
  if (result.empty()) {
    // Stands in while no output is known, so the result is never empty; pointerLocation takes its
    // first entry without checking.
    const NSRect frame = NSMakeRect(0, 0, 1280, 800);
    result.push_back({.frame = frame, .visibleFrame = frame, .scale = 1.0});
  }
  return result;
}

NSPoint WaylandBackend::pointerLocation() {
  // Wayland tells a client where the pointer is only over its own surfaces.
  if (lastPointerOnScreen_) return *lastPointerOnScreen_;
  // Before the pointer has been over one of the windows, the middle of the primary screen is
  // given: (640, 400) for a screen of 1280 by 800.
  const ScreenDescription primary = screens().front();
  return {primary.frame.origin.x + primary.frame.size.width / 2,
          primary.frame.origin.y + primary.frame.size.height / 2};
}

// --- Keyboard, trust, clipboard --------------------------------------------------------------

bool WaylandBackend::canCreateKeyEvent(KeyDirection direction) {
  (void)direction;
  return true;
}

VirtualKeyboard& WaylandBackend::keyboard() {
  // Made on first use and then kept. The manager and the seat are not null here, because connect()
  // fails without them.
  if (!keyboard_) {
    keyboard_ = std::make_unique<VirtualKeyboard>(
        keyboardManager_, seat_, [this] { flushSoon(); }, [this] { return canSend(); },
        VirtualKeyboard::Options{});
  }
  return *keyboard_;
}

void WaylandBackend::frameShown() {
  // Several frames may pass before the posted call runs, each posting its own; keyboard() makes
  // the keyboard once and the later calls change nothing.
  if (keyboard_) return;
  // From the loop, after the events read with this one.
  runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto living = alive.lock(); living && *living) keyboard();
  });
}

void WaylandBackend::postKeyEvent(const KeyEventDescription& event) {
  // The characters go out with the key-down; a key-up carries nothing more to type.
  if (!event.keyDown || event.units.empty()) return;
  // Goes through keyboard(), so a key sent before the first frame has been shown still gets its
  // keyboard.
  keyboard().type(event.units);
}

void WaylandBackend::prepareKeyEvents(std::u16string_view units) {
  // Unlike typing, preparing does not make the keyboard. Before it exists the hint is dropped, and
  // the characters get their keycodes when they are typed.
  if (keyboard_) keyboard_->prepare(units);
}

bool WaylandBackend::isProcessTrusted() {
  // Before the first picture the keyboard is not made yet: the compositor offers it.
  if (!keyboard_) return keyboardManager_ != nullptr && seat_ != nullptr;
  // From here on the answer depends on whether the virtual keyboard object was really obtained.
  return keyboard_->exists();
}

void WaylandBackend::showTrustPrompt() {
  // The compositor grants the virtual keyboard or not; there is nothing to ask.
}

void WaylandBackend::writeClipboard(std::string utf8,
                                    std::function<void(std::optional<std::string> failure)> done) {
  // The clipboard is made inside connect() before the backend is handed out, so it is there for
  // each caller.
  clipboard_->write(std::move(utf8), std::move(done));
}

}  // namespace platform::wayland

namespace platform {

Result<std::unique_ptr<Backend>> createWaylandBackend() {
  auto connected = wayland::WaylandBackend::connect();
  // Passes the reason for the failure on unchanged; on success the backend is moved into a pointer
  // to its base type.
  if (!connected) return connected.status();
  return std::unique_ptr<Backend>(std::move(*connected));
}

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a message on the window channel, answered by the panel's handler.
// Only "setFocalisable" with a bool is answered (with true, having made the panel focusable
// or not as asked); anything else gets the not-implemented reply and changes nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/channels/host_method_channel.h"
#include "fuzz/channel_fuzz_rig.h"
#include "host/main_panel_window.h"
#include "platform/application.h"
#include "platform/headless/headless_backend.h"
#include "platform/window.h"
#include "protocol/window_channel.h"

namespace {

using namespace platform;
using kelvanu::fuzz::ChannelFuzzRig;
using kelvanu::fuzz::fuzzCheck;
namespace window_channel = protocol::window_channel;

// A fresh desktop for every input, so that a crash reproduces from its input alone: another
// application has the focus and the non-activating panel floats above it.
struct WindowDesk {
  WindowDesk() : desk(headless::HeadlessBackend::install()) {
    host::MainPanelWindow::focalisable = false;
    desk.standUpApplication("Editor");
    panel->initWithContentRect(
        NSMakeRect(715, 464, 490, 185),
        NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskNonactivatingPanel,
        NSBackingStoreBuffered, false);
    (void)panel->orderFront(nullptr);
    std::weak_ptr<host::MainPanelWindow> weak = panel;
    engine::HostMethodChannel(window_channel::kName, rig.messenger())
        .setMethodCallHandler([weak](const engine::MethodCall& call, engine::MethodResult& result) {
          host::MainPanelWindow::handleWindowCall(weak, call, result);
        });
  }
  ~WindowDesk() { NSApp().resetForTesting(); }

  // First, so that the loop exists before the platform asks for one.
  ChannelFuzzRig rig{window_channel::kName};
  headless::HeadlessBackend& desk;
  std::shared_ptr<host::MainPanelWindow> panel = std::make_shared<host::MainPanelWindow>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WindowDesk world;
  const NSWindowStyleMask maskBefore = world.panel->styleMask();
  auto reply = world.rig.send(std::span<const std::uint8_t>(data, size));

  const bool understood = reply.call.ok() &&
                          reply.call.value().method == window_channel::kSetFocalisable &&
                          reply.call.value().arguments.isBool();
  if (!understood) {
    fuzzCheck(reply.envelope.isNotImplemented(), "an unknown call is not implemented");
    fuzzCheck(!host::MainPanelWindow::focalisable, "an unknown call leaves the panel unfocusable");
    fuzzCheck(world.panel->styleMask() == maskBefore, "an unknown call leaves the panel's style");
    return 0;
  }
  const bool focusable = reply.call.value().arguments.asBool();
  fuzzCheck(reply.envelope.isSuccess() && reply.envelope.result.isBool() &&
                reply.envelope.result.asBool(),
            "setFocalisable answers true");
  fuzzCheck(host::MainPanelWindow::focalisable == focusable, "the panel is focusable as asked");
  fuzzCheck(world.panel->canBecomeKeyWindow() == focusable, "the panel takes the focus as asked");
  fuzzCheck(((world.panel->styleMask() & NSWindowStyleMaskNonactivatingPanel) == 0) == focusable,
            "only a focusable panel activates the application");
  return 0;
}

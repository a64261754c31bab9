// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/screen_info/screen_info_plugin.h"

#include "engine/channels/host_method_channel.h"
#include "platform/screen.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/screen_info/screen_info_codec.h"

namespace plugins {
namespace {

namespace channel = screen_info_channel;

engine::Rect toRect(const platform::NSRect& r) {
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

engine::Value displayOf(const platform::NSScreen& screen) {
  return channel::encodeDisplay(
      {toRect(screen.frame()), toRect(screen.visibleFrame()), screen.backingScaleFactor()});
}

void handle(const engine::MethodCall& call, engine::MethodResult& result) {
  if (call.method == channel::kGetAllDisplays) {
    engine::Value::List displays;
    for (const auto& screen : platform::NSScreen::screens()) displays.push_back(displayOf(screen));
    result.success(std::move(displays));
  } else if (call.method == channel::kGetPrimaryDisplay) {
    result.success(displayOf(platform::NSScreen::mainScreen()));
  } else if (call.method == channel::kGetCursorScreenPoint) {
    platform::NSPoint p = platform::NSEvent::mouseLocation();
    result.success(channel::encodePoint({p.x, p.y}));
  } else {
    result.notImplemented();
  }
}

}  // namespace

void ScreenInfoPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
  engine::HostMethodChannel(channel::kName, registrar.messenger()).setMethodCallHandler(handle);
}

}  // namespace plugins

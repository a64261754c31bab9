// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/screen_info/screen_info.h"

#include "engine/channels/method_channel.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/screen_info/screen_info_codec.h"

namespace plugins {
namespace {

namespace channel = screen_info_channel;

// Asks the other side of the channel for the displays and the pointer position, and turns the
// replies into typed values. Each query sends its message, suspends until the reply is there and
// decodes it; nothing is cached. A reply that does not decode ends in this exception, and since
// the function never returns, the callers may dereference their optionals right after the check.
[[noreturn]] void malformedReply(const char* method) {
  throw std::runtime_error(std::string("malformed reply to ") + method + " on " + channel::kName);
}

}  // namespace

ScreenInfo& ScreenInfo::instance() {
  static ScreenInfo screenInfo;
  return screenInfo;
}

engine::Task<std::vector<Display>> ScreenInfo::getAllDisplays() {
  // The temporary channel lives until the whole co_await expression is done, so it outlasts the
  // suspension.
  engine::Value reply = co_await engine::MethodChannel(channel::kName).invokeMethod(channel::kGetAllDisplays);
  if (!reply.isList()) malformedReply(channel::kGetAllDisplays);
  std::vector<Display> displays;
  for (const engine::Value& item : reply.asList()) {
    auto display = channel::decodeDisplay(item);
    // One bad entry fails the whole call; no shortened list is returned.
    if (!display) malformedReply(channel::kGetAllDisplays);
    displays.push_back(*display);
  }
  co_return displays;
}

engine::Task<Display> ScreenInfo::getPrimaryDisplay() {
  engine::Value reply =
      co_await engine::MethodChannel(channel::kName).invokeMethod(channel::kGetPrimaryDisplay);
  auto display = channel::decodeDisplay(reply);
  if (!display) malformedReply(channel::kGetPrimaryDisplay);
  co_return *display;
}

engine::Task<engine::Point> ScreenInfo::getCursorScreenPoint() {
  engine::Value reply =
      co_await engine::MethodChannel(channel::kName).invokeMethod(channel::kGetCursorScreenPoint);
  auto point = channel::decodePoint(reply);
  if (!point) malformedReply(channel::kGetCursorScreenPoint);
  co_return *point;
}

}  // namespace plugins

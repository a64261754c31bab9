// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/window_service/window_service.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/channels/method_channel.h"
#include "plugins/screen_info/screen_info.h"
#include "plugins/screen_info/screen_info_codec.h"
#include "plugins/window_service/window_service_channel.h"

namespace plugins {
namespace {

namespace channel = window_service_channel;
using engine::Task;
using engine::Value;

// Method names travel as views of the channel's constants.
Task<Value> call(std::string_view method, Value arguments = {}) {
  co_return co_await engine::MethodChannel(channel::kName)
      .invokeMethod(std::string(method), std::move(arguments));
}

Task<bool> query(std::string_view method) {
  Value reply = co_await call(method);
  if (!reply.isBool())
    throw std::runtime_error("malformed reply to " + std::string(method) + " on " + channel::kName);
  co_return reply.asBool();
}

// Arguments are built outside the coroutines: GCC 12 cannot keep the initializer lists
// of a map inside a coroutine frame.
Value argument(std::string_view key, Value value) {
  return Value::map({{Value(key), std::move(value)}});
}

Value sizeArguments(engine::Size size) {
  return Value::map({{channel::kWidth, size.width}, {channel::kHeight, size.height}});
}

Value titleBarArguments(TitleBarStyle style, bool windowButtonVisibility) {
  return Value::map({{channel::kTitleBarStyle,
                      style == TitleBarStyle::Hidden ? channel::kTitleBarHidden : channel::kTitleBarNormal},
                     {channel::kWindowButtonVisibility, windowButtonVisibility}});
}

Value positionArguments(engine::Point p) {
  return Value::map({{channel::kX, p.x}, {channel::kY, p.y}});
}

double overlap(const engine::Rect& a, const engine::Rect& b) {
  engine::Rect shared = a.intersected(b);
  return shared.width * shared.height;
}

}  // namespace

WindowService& WindowService::instance() {
  static WindowService service;
  return service;
}

Task<> WindowService::ensureInitialized() { co_await call(channel::kEnsureInitialized); }

Task<> WindowService::waitUntilReadyToShow(WindowOptions options,
                                           std::function<Task<>()> show) {
  co_await call(channel::kWaitUntilReadyToShow);
  if (options.titleBarStyle)
    co_await setTitleBarStyle(*options.titleBarStyle, options.windowButtonVisibility);
  bool fullScreen = co_await isFullScreen();
  if (fullScreen) co_await setFullScreen(false);
  bool maximized = co_await isMaximized();
  if (maximized) co_await unmaximize();
  bool minimized = co_await isMinimized();
  if (minimized) co_await restore();
  if (options.size) co_await setSize(*options.size);
  if (options.center) co_await setAlignment(WindowAlignment::Center);
  if (options.backgroundColor) co_await setBackgroundColor(*options.backgroundColor);
  if (options.skipTaskbar) co_await setSkipTaskbar(*options.skipTaskbar);
  if (options.title) co_await setTitle(*options.title);
  if (show) engine::spawn(show());
}

Task<> WindowService::show() { co_await call(channel::kShow); }

Task<> WindowService::setResizable(bool resizable) {
  co_await call(channel::kSetResizable, argument(channel::kIsResizable, resizable));
}

Task<> WindowService::setMinimumSize(engine::Size size) {
  co_await call(channel::kSetMinimumSize, sizeArguments(size));
}

Task<> WindowService::setMaximumSize(engine::Size size) {
  co_await call(channel::kSetMaximumSize, sizeArguments(size));
}

Task<> WindowService::setSize(engine::Size size) {
  co_await call(channel::kSetSize, sizeArguments(size));
}

Task<> WindowService::setAlwaysOnTop(bool alwaysOnTop) {
  co_await call(channel::kSetAlwaysOnTop, argument(channel::kIsAlwaysOnTop, alwaysOnTop));
}

Task<> WindowService::setAlignment(WindowAlignment alignment) {
  (void)alignment;  // Centre is the only alignment.
  engine::Rect bounds = co_await getBounds();
  std::vector<Display> displays = co_await ScreenInfo::instance().getAllDisplays();
  if (displays.empty()) co_return;
  const Display* holder = &displays.front();
  double best = 0;
  for (const Display& display : displays) {
    if (double shared = overlap(bounds, display.frame); shared > best) {
      best = shared;
      holder = &display;
    }
  }
  const engine::Rect& area = holder->visibleFrame;
  // Whole points, and never above or left of the visible area.
  double x = std::max(area.x, std::round(area.x + (area.width - bounds.width) / 2));
  double y = std::max(area.y, std::round(area.y + (area.height - bounds.height) / 2));
  co_await setPosition({x, y});
}

Task<> WindowService::startDragging() { co_await call(channel::kStartDragging); }

Task<> WindowService::close() { co_await call(channel::kClose); }

Task<> WindowService::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) {
  co_await call(channel::kSetTitleBarStyle, titleBarArguments(style, windowButtonVisibility));
}

Task<bool> WindowService::isFullScreen() { return query(channel::kIsFullScreen); }

Task<> WindowService::setFullScreen(bool fullScreen) {
  co_await call(channel::kSetFullScreen, argument(channel::kIsFullScreen, fullScreen));
}

Task<bool> WindowService::isMaximized() { return query(channel::kIsMaximized); }

Task<> WindowService::unmaximize() { co_await call(channel::kUnmaximize); }

Task<bool> WindowService::isMinimized() { return query(channel::kIsMinimized); }

Task<> WindowService::restore() { co_await call(channel::kRestore); }

Task<engine::Rect> WindowService::getBounds() {
  Value reply = co_await call(channel::kGetBounds);
  auto bounds = screen_info_channel::decodeRect(reply);
  if (!bounds)
    throw std::runtime_error(std::string("malformed reply to ") + channel::kGetBounds + " on " +
                             channel::kName);
  co_return *bounds;
}

Task<> WindowService::setPosition(engine::Point topLeft) {
  co_await call(channel::kSetPosition, positionArguments(topLeft));
}

Task<> WindowService::setBackgroundColor(engine::Color color) {
  co_await call(channel::kSetBackgroundColor,
                argument(channel::kColor, static_cast<std::int64_t>(color.argb)));
}

Task<> WindowService::setSkipTaskbar(bool skip) {
  co_await call(channel::kSetSkipTaskbar, argument(channel::kIsSkipTaskbar, skip));
}

Task<> WindowService::setTitle(std::string title) {
  co_await call(channel::kSetTitle, argument(channel::kTitle, std::move(title)));
}

}  // namespace plugins

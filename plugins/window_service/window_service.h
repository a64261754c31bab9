// SPDX-License-Identifier: GPL-3.0-or-later
// The window service as the UI drives it: the UI side of the window-management plug-in.
//
// Every operation is asynchronous and completes once its effect is in place on the
// window; a failure on the host side surfaces as an error from the awaited task.
// `waitUntilReadyToShow` applies the start-up options in a fixed order: wait for the
// window, title-bar style, back to a normal window (leaving full screen, unmaximising,
// restoring, each only when needed), size, centring, background colour, skip-taskbar,
// title, and then starts the show step without waiting for it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/task.h"
#include "engine/ui/color.h"
#include "engine/ui/geometry.h"

namespace plugins {

enum class TitleBarStyle { Normal, Hidden };
enum class WindowAlignment { Center };

struct WindowOptions {
  std::optional<engine::Size> size = std::nullopt;
  bool center = false;
  std::optional<engine::Color> backgroundColor = std::nullopt;
  std::optional<bool> skipTaskbar = std::nullopt;
  std::optional<TitleBarStyle> titleBarStyle = std::nullopt;
  // The window system's own close, minimise and zoom buttons.
  bool windowButtonVisibility = true;
  std::optional<std::string> title = std::nullopt;
};

class WindowService {
 public:
  static WindowService& instance();

  engine::Task<> ensureInitialized();
  engine::Task<> waitUntilReadyToShow(WindowOptions options, std::function<engine::Task<>()> show);

  engine::Task<> show();
  engine::Task<> setResizable(bool resizable);
  engine::Task<> setMinimumSize(engine::Size size);
  engine::Task<> setMaximumSize(engine::Size size);
  engine::Task<> setSize(engine::Size size);
  engine::Task<> setAlwaysOnTop(bool alwaysOnTop);
  // Centres the window in the visible area of the display that holds most of it.
  engine::Task<> setAlignment(WindowAlignment alignment);
  engine::Task<> startDragging();
  engine::Task<> close();

  engine::Task<> setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility);
  engine::Task<bool> isFullScreen();
  engine::Task<> setFullScreen(bool fullScreen);
  engine::Task<bool> isMaximized();
  engine::Task<> unmaximize();
  engine::Task<bool> isMinimized();
  engine::Task<> restore();
  engine::Task<engine::Rect> getBounds();
  engine::Task<> setPosition(engine::Point topLeft);
  engine::Task<> setBackgroundColor(engine::Color color);
  engine::Task<> setSkipTaskbar(bool skip);
  engine::Task<> setTitle(std::string title);
};

// The window service, under the name UI code calls it by.
inline WindowService& windowManager() { return WindowService::instance(); }

}  // namespace plugins

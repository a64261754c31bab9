// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main.h"

#include <chrono>

#include "engine/embedding/app_entry.h"
#include "engine/ui/ui.h"
#include "plugins/window_service/window_service.h"
#include "ui/keyboard_window.h"
#include "ui/window_mode.h"

namespace app {
namespace {

using engine::Task;
using engine::ViewPtr;
using namespace std::chrono_literals;

constexpr char kAppTitle[] = "Kelvanu";
// The size the window is given before it is first shown; keyboard mode shrinks it.
constexpr engine::Size kStartupSize{460, 560};
constexpr engine::Color kTransparent = 0x00000000;
// Shown for the moment keyboard mode takes: the panel's own grey, so nothing flashes.
constexpr engine::Color kWaitingBackground = 0xFF757575;

// The engine's default light theme, on its current design rules, with nothing added.
engine::Theme lightTheme() {
  engine::Theme theme = engine::Theme::light();
  theme.useMaterial3 = true;
  return theme;
}

plugins::WindowOptions startupOptions() {
  return {.size = kStartupSize,
          .center = true,
          .backgroundColor = kTransparent,
          .skipTaskbar = false,
          .titleBarStyle = plugins::TitleBarStyle::Hidden,
          .windowButtonVisibility = true,
          .title = kAppTitle};
}

// The window service starts this once the start-up options are applied; nothing waits
// for it.
Task<> showWindow() {
  co_await plugins::windowManager().show();
}

}  // namespace

Task<> main() {
  engine::ensureInitialized();
  co_await plugins::windowManager().ensureInitialized();
  co_await plugins::windowManager().waitUntilReadyToShow(startupOptions(), showWindow);
  engine::runApp(engine::make<TikoKeyboardApp>());
}

ViewPtr TikoKeyboardApp::build() const {
  return engine::App({.title = kAppTitle,
                      .theme = lightTheme(),
                      .themeAnimationDuration = 200ms,
                      .supportedLocales = {{.languageCode = "en", .countryCode = "US"}},
                      .debugShowCheckedModeBanner = false,
                      .home = engine::make<KeyboardHome>()});
}

std::unique_ptr<engine::StateBase> KeyboardHome::createState() const {
  return std::make_unique<KeyboardHomeState>();
}

void KeyboardHomeState::initState() {
  spawn(_enterKeyboardMode());
}

Task<> KeyboardHomeState::_enterKeyboardMode() {
  co_await appliquerTailleClavier();
  // The steps above run to the end even if the home view left the tree meanwhile.
  if (mounted()) setState([this] { keyboardReady = true; });
}

ViewPtr KeyboardHomeState::build() {
  static const ViewPtr kPanel = engine::make<KeyboardWindow>();
  if (keyboardReady) return kPanel;
  return engine::Page({.background = kWaitingBackground}, nullptr);
}

namespace {

std::string keyTableText(const char* field) {
  std::string text;
  for (const auto& row : kKeyTable) {
    for (const KeyEntry& entry : row) text += entry.at(field);
  }
  return text;
}

}  // namespace

std::string shownKeyText() {
  return keyTableText(kLabelKey);
}

std::string typedKeyText() {
  return keyTableText(kCharKey);
}

}  // namespace app

KELVANU_APP_ENTRY(app::main)
KELVANU_APP_TEXT(app::shownKeyText, app::typedKeyText)

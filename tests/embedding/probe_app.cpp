// SPDX-License-Identifier: GPL-3.0-or-later
// A small UI library for the engine's own tests: it prepares and shows its window through
// the window service, then shows a blue page with a red square that closes the window when
// tapped.
#include "engine/embedding/app_entry.h"
#include "engine/ui/ui.h"
#include "plugins/window_service/window_service.h"

namespace probe {
namespace {

using namespace engine;
using plugins::windowManager;

Task<> showWindow() { co_await windowManager().show(); }

Task<> closeWindow() { co_await windowManager().close(); }

plugins::WindowOptions options() {
  return {.size = Size{300, 200}, .center = true, .title = "Probe"};
}

ViewPtr page() {
  return Page({.background = 0xFF2080C0},
              Center(TapArea({.onTap = [] { spawn(closeWindow()); }},
                             Box({.size = {50, 50}, .fill = 0xFFFF0000}))));
}

Task<> main() {
  ensureInitialized();
  co_await windowManager().ensureInitialized();
  co_await windowManager().waitUntilReadyToShow(options(), showWindow);
  runApp(page());
}

}  // namespace
}  // namespace probe

KELVANU_APP_ENTRY(probe::main)

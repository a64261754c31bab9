// SPDX-License-Identifier: GPL-3.0-or-later
// What the host's tests share: one virtual-clock loop for the whole test program, a fresh
// headless desktop for each test, bundles to launch the program from, and method calls
// made the way the UI makes them (through a messenger and the standard method codec).
//
// The loop is shared because the engine's binding, made the first time an engine view
// controller starts, runs on the loop that was current then for the rest of the process;
// each test takes the binding's view tree down when it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/channels/binary_messenger.h"
#include "engine/channels/method_channel.h"
#include "engine/codec/value.h"
#include "engine/core/event_loop.h"
#include "engine/embedding/engine_view_controller.h"
#include "engine/ui/binding.h"
#include "host/main_panel_window.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/headless/headless_backend.h"
#include "platform/window.h"
#include "tests/channels/outcome.h"

namespace host::testing {

using namespace std::chrono_literals;

inline engine::EventLoop& sharedLoop() {
  // Never destroyed: the binding keeps a reference to it until the process ends.
  static auto* loop = new engine::EventLoop(engine::EventLoop::ClockKind::Virtual);
  return *loop;
}

// How a method call ended, as a test reads it: the reply value's rendering ("null",
// "true", ...), "not implemented", "no handler", or "error: <text>".
inline std::string describeOutcome(const engine::testing::Outcome<engine::Value>& outcome) {
  if (!outcome.done) return "(no reply yet)";
  if (outcome.value) return outcome.value->toString();
  if (auto* missing = outcome.errorAs<engine::MissingPluginException>())
    return missing->kind() == engine::MissingPluginException::Kind::NotImplemented
               ? "not implemented"
               : "no handler";
  return "error: " + outcome.errorText();
}

class HostTest : public ::testing::Test {
 protected:
  HostTest() : loop(sharedLoop()), desk(platform::headless::HeadlessBackend::install()) {
    // Whatever an earlier test left on the loop runs now, against a desktop nobody reads.
    loop.runUntilIdle();
    desk.clearCalls();
    MainPanelWindow::focalisable = false;
  }
  ~HostTest() override {
    platform::NSApp().resetForTesting();
    // The UI of this test's launch goes too, so that the next launch's UI starts afresh
    // instead of keeping this one's state objects.
    engine::ensureInitialized().setRoot(nullptr);
    loop.runUntilIdle();
    platform::NSBundle::setMainBundlePath("");
    MainPanelWindow::focalisable = false;
    for (const auto& dir : bundles_) std::filesystem::remove_all(dir);
  }

  // Calls `method` on `channel` as the UI would, and runs the loop until it is answered.
  std::string call(engine::BinaryMessenger& messenger, const std::string& channel,
                   const std::string& method, engine::Value arguments = {}) {
    auto outcome = engine::testing::start(
        engine::MethodChannel(channel, messenger).invokeMethod(method, std::move(arguments)));
    loop.runUntilIdle();
    return describeOutcome(*outcome);
  }

  // A new bundle folder made the main bundle: the build's property list, `interfaceFile`
  // as its interface file, and the stand-in UI library (each launch loads its own copy, so
  // the library's start-up code runs again) or the build's own UI library.
  enum class UI { StandIn, Real };
  std::filesystem::path makeBundle(const std::string& interfaceFile, UI ui = UI::StandIn) {
    static int count = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("kelvanu-host-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    bundles_.push_back(dir);
    std::filesystem::copy_file(std::filesystem::path(KELVANU_BUNDLE_DIR) / "Info.plist",
                               dir / "Info.plist");
    if (ui == UI::StandIn)
      std::filesystem::copy_file(HOST_TEST_UI_LIBRARY, dir / "libApp.so");
    else
      std::filesystem::create_symlink(std::filesystem::path(KELVANU_BUNDLE_DIR) / "libApp.so",
                                      dir / "libApp.so");
    std::ofstream(dir / "MainMenu.interface") << interfaceFile;
    platform::NSBundle::setMainBundlePath(dir.string());
    return dir;
  }

  // The build's own interface file.
  static std::string programInterfaceFile() {
    std::ifstream in(std::filesystem::path(KELVANU_BUNDLE_DIR) / "MainMenu.interface");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  int launch() {
    char program[] = "kelvanu";
    char* argv[] = {program, nullptr};
    return platform::NSApplicationMain(1, argv);
  }

  // The first window the interface file made, as the class it was made as.
  template <class Window = MainPanelWindow>
  std::shared_ptr<Window> launchedWindow() {
    for (const auto& object : platform::NSApp().topLevelObjects())
      if (auto window = std::dynamic_pointer_cast<platform::NSWindow>(object))
        return std::dynamic_pointer_cast<Window>(window);
    return nullptr;
  }

  // The messenger of the engine that `window` holds; null when it holds no engine.
  static engine::BinaryMessenger* messengerOf(const platform::NSWindow& window) {
    auto controller =
        std::dynamic_pointer_cast<engine::EngineViewController>(window.contentViewController());
    return controller ? &controller->binaryMessenger() : nullptr;
  }

  std::string windowName(const platform::NSWindow& window) const {
    return "#" + std::to_string(desk.windowOf(window).id());
  }

  engine::EventLoop& loop;
  platform::headless::HeadlessBackend& desk;

 private:
  std::vector<std::filesystem::path> bundles_;
};

}  // namespace host::testing

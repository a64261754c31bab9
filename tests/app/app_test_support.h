// SPDX-License-Identifier: GPL-3.0-or-later
// The whole UI stack on the headless desktop: a virtual-clock loop, a panel whose
// content is the engine (which loads libApp.so from the build's bundle), the window
// service and screen plug-ins, and stand-ins for the host's two channels that record
// what the UI asks.
//
// Every call the UI makes on the window service, the window channel and the simulate
// channel lands in one log, in the order the host received them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/channels/host_method_channel.h"
#include "engine/codec/method_codec.h"
#include "engine/core/debug_log.h"
#include "engine/core/event_loop.h"
#include "engine/embedding/engine_view_controller.h"
#include "engine/ui/ui.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/headless/headless_backend.h"
#include "platform/window.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/screen_info/screen_info_plugin.h"
#include "plugins/window_service/window_service_channel.h"
#include "plugins/window_service/window_service_plugin.h"
#include "protocol/simulate_channel.h"
#include "protocol/window_channel.h"

namespace app::testing {

using namespace std::chrono_literals;
using engine::AnimatedBoxElement;
using engine::Element;
using engine::Value;
using platform::NSPoint;

// How a stand-in channel answers.
enum class HostAnswer { Absent, NotImplemented, Error, Null, True };

inline const char* describe(HostAnswer answer) {
  switch (answer) {
    case HostAnswer::Absent:
      return "Absent";
    case HostAnswer::NotImplemented:
      return "NotImplemented";
    case HostAnswer::Error:
      return "Error";
    case HostAnswer::Null:
      return "Null";
    case HostAnswer::True:
      return "True";
  }
  return "?";
}

// "setSize(490x185)", "setResizable(true)", "show", "setTitle {"title": "Kelvanu"}".
inline std::string describe(const engine::MethodCall& call) {
  namespace ws = plugins::window_service_channel;
  const Value& a = call.arguments;
  if (a.isNull()) return call.method;
  if (a.isBool()) return call.method + "(" + a.toString() + ")";
  if (a.isMap()) {
    const Value* width = a.find(ws::kWidth);
    const Value* height = a.find(ws::kHeight);
    auto number = [](const Value* v) {
      double d = v->isDouble() ? v->asDouble() : static_cast<double>(v->asInt64());
      std::string s = std::to_string(d);
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
      return s;
    };
    if (width && height && a.asMap().size() == 2)
      return call.method + "(" + number(width) + "x" + number(height) + ")";
    const Value* x = a.find(ws::kX);
    const Value* y = a.find(ws::kY);
    if (x && y && a.asMap().size() == 2)
      return call.method + "(" + number(x) + "," + number(y) + ")";
    if (a.asMap().size() == 1 && a.asMap().front().second.isBool())
      return call.method + "(" + a.asMap().front().second.toString() + ")";
  }
  return call.method + " " + a.toString();
}

// The host's panel as far as the UI can tell: it takes the keyboard focus only while the
// window channel allows it.
class StandInPanel : public platform::NSPanel {
 public:
  bool canBecomeKeyWindow() override { return focalisable; }
  bool focalisable = true;
};

class AppTest : public ::testing::Test {
 public:
  AppTest() : desk(platform::headless::HeadlessBackend::install()) {
    platform::NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  }
  ~AppTest() override {
    panel.reset();
    controller.reset();
    platform::NSApp().resetForTesting();
    platform::NSBundle::setMainBundlePath("");
  }

  // Builds the stack and lets the UI start until the loop is idle (the keyboard shown,
  // unless a step was made to fail).
  void start() {
    build();
    settle();
  }

  // The panel and the engine, without running the loop: the UI's entry routine is the
  // loop's next task.
  void build() {
    panel = std::make_shared<StandInPanel>();
    panel->initWithContentRect(
        platform::NSMakeRect(300, 200, 640, 480),
        platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable,
        platform::NSBackingStoreBuffered, false);
    if (beforeStart) beforeStart(*panel);
    controller = std::make_shared<engine::EngineViewController>();
    panel->setContentViewController(controller);
    plugins::ScreenInfoPluginRegisterWithRegistrar(
        controller->registrarForPlugin(plugins::screen_info_channel::kPluginKey));
    installWindowService();
    installWindowChannel();
    installSimulateChannel();
  }

  // Runs everything that is due now, then lets every animation end.
  void settle() {
    loop.runUntilIdle();
    loop.advance(500ms);
  }

  // ---- The log of calls.

  // The window-service calls and the window channel's, in order, as `describe` renders
  // them; "show" and the queries of the start-up can be left out.
  std::vector<std::string> windowCalls(std::set<std::string> without = {}) const {
    std::vector<std::string> out;
    for (const auto& call : calls) {
      if (call.method == protocol::simulate_channel::kPaste) continue;
      if (without.count(call.method)) continue;
      out.push_back(describe(call));
    }
    return out;
  }
  std::vector<std::string> callsSince(std::size_t mark, std::set<std::string> without = {}) const {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < calls.size(); ++i)
      if (!without.count(calls[i].method)) out.push_back(describe(calls[i]));
    return out;
  }
  std::vector<Value> pastes() const {
    std::vector<Value> out;
    for (const auto& call : calls)
      if (call.method == protocol::simulate_channel::kPaste) out.push_back(call.arguments);
    return out;
  }
  int clipboardWrites() const {
    int n = 0;
    for (const auto& c : desk.calls())
      if (c.rfind("writeClipboard(", 0) == 0) ++n;
    return n;
  }

  // ---- The element tree.

  Element* root() const { return engine::Binding::instance().rootElement(); }

  template <typename T>
  std::vector<T*> all() const {
    std::vector<T*> found;
    std::function<void(Element&)> visit = [&](Element& e) {
      if (auto* t = dynamic_cast<T*>(&e)) found.push_back(t);
      e.visitChildren(visit);
    };
    if (Element* r = root()) visit(*r);
    return found;
  }

  // Every text shown, in tree order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto* t : all<engine::TextElement>())
      out.push_back(static_cast<const engine::TextView&>(t->view()).text);
    return out;
  }
  bool shows(const std::string& text) const {
    for (const auto& t : texts())
      if (t == text) return true;
    return false;
  }
  engine::TextElement* text(const std::string& wanted) const {
    for (auto* t : all<engine::TextElement>())
      if (static_cast<const engine::TextView&>(t->view()).text == wanted) return t;
    return nullptr;
  }
  // The nearest box around `e` (the box a text is the label of).
  template <typename Box = engine::BoxElement>
  static Box* boxAround(Element* e) {
    for (Element* p = e ? e->parent() : nullptr; p; p = p->parent())
      if (auto* box = dynamic_cast<Box*>(p)) return box;
    return nullptr;
  }
  // The box of the button whose caption is `caption`.
  engine::BoxElement* button(const std::string& caption) const { return boxAround(text(caption)); }

  // The 24 key boxes, in tree order (rows top to bottom, keys left to right).
  std::vector<AnimatedBoxElement*> keys() const {
    std::vector<AnimatedBoxElement*> out;
    for (auto* box : all<AnimatedBoxElement>())
      if (box->size().height == 33) out.push_back(box);
    return out;
  }
  static std::string labelOf(Element* box) {
    std::string label;
    std::function<void(Element&)> visit = [&](Element& e) {
      if (auto* t = dynamic_cast<engine::TextElement*>(&e))
        label = static_cast<const engine::TextView&>(t->view()).text;
      e.visitChildren(visit);
    };
    visit(*box);
    return label;
  }
  AnimatedBoxElement* key(const std::string& label) const {
    for (auto* k : keys())
      if (labelOf(k) == label) return k;
    return nullptr;
  }

  static NSPoint centreOf(const Element* e) {
    engine::Rect r = e->globalBounds();
    return {r.x + r.width / 2, r.y + r.height / 2};
  }

  // ---- The user.

  void moveTo(NSPoint p) {
    desk.movePointer(*panel, p);
    loop.runUntilIdle();
  }
  void press(NSPoint p) {
    desk.press(*panel, p);
    loop.runUntilIdle();
  }
  void release(NSPoint p) {
    desk.release(*panel, p);
    loop.runUntilIdle();
  }
  void click(NSPoint p) {
    press(p);
    release(p);
  }
  void click(const Element* e) { click(centreOf(e)); }
  void tap(const std::string& caption) {
    ASSERT_NE(text(caption), nullptr) << "no \"" << caption << "\" shown";
    click(centreOf(button(caption)));
    settle();
  }

  // ---- Pixels.

  engine::Color pixel(NSPoint p) const {
    const auto* frame = desk.windowOf(*panel).lastFrame();
    EXPECT_NE(frame, nullptr);
    if (!frame) return 0;
    return frame->pixelAtPoint(p);
  }
  // Writes the last presented frame where a reader can look at it.
  void savePng(const std::string& name) const {
    const auto* frame = desk.windowOf(*panel).lastFrame();
    ASSERT_NE(frame, nullptr);
    std::string path = std::string(KELVANU_PNG_DIR) + "/" + name + ".png";
    ASSERT_TRUE(frame->savePng(path)) << path;
  }

  platform::NSSize windowSize() const { return panel->frame().size; }

  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  platform::headless::HeadlessBackend& desk;
  std::shared_ptr<StandInPanel> panel;
  std::shared_ptr<engine::EngineViewController> controller;
  engine::DebugLogCapture log;

  // Set before `start()`.
  HostAnswer windowChannelAnswer = HostAnswer::True;
  HostAnswer simulateAnswer = HostAnswer::Null;
  // Window-service methods that answer with an error reply.
  std::set<std::string> failingWindowMethods;
  std::function<void(platform::NSPanel&)> beforeStart;
  // Runs as each call reaches the host, before it is answered.
  std::function<void(const engine::MethodCall&)> onHostCall;

  std::vector<engine::MethodCall> calls;
  // What the clipboard held when each "paste" arrived.
  std::vector<std::optional<std::string>> clipboardAtPaste;

 private:
  static engine::Task<> forward(engine::BinaryMessenger& to, std::vector<std::uint8_t> message,
                                engine::BinaryMessenger::Reply reply) {
    std::vector<std::uint8_t> answer =
        co_await to.send(plugins::window_service_channel::kName, std::move(message));
    reply(std::move(answer));
  }

  // The real plug-in answers on a messenger of its own; the UI's calls pass through a
  // recorder on the engine's messenger, which can also refuse chosen methods.
  void installWindowService() {
    pluginRegistrar_ = std::make_unique<engine::PluginRegistrar>(
        plugins::window_service_channel::kPluginKey, pluginMessenger_, *controller);
    plugins::WindowServicePluginRegisterWithRegistrar(*pluginRegistrar_);
    controller->binaryMessenger().setMessageHandler(
        plugins::window_service_channel::kName,
        [this](std::span<const std::uint8_t> message, engine::BinaryMessenger::Reply reply) {
          auto call = engine::decodeMethodCall(message);
          ASSERT_TRUE(call.ok());
          calls.push_back(call.value());
          if (onHostCall) onHostCall(call.value());
          if (failingWindowMethods.count(call.value().method)) {
            reply(engine::encodeErrorEnvelope(plugins::window_service_channel::kWindowError,
                                              "refused by the test"));
            return;
          }
          engine::spawn(
              forward(pluginMessenger_, {message.begin(), message.end()}, std::move(reply)));
        });
  }

  static void answer(HostAnswer how, engine::MethodResult& result) {
    switch (how) {
      case HostAnswer::NotImplemented:
        return result.notImplemented();
      case HostAnswer::Error:
        return result.error("failed", "the host refused");
      case HostAnswer::Null:
        return result.success();
      case HostAnswer::True:
      case HostAnswer::Absent:
        return result.success(true);
    }
  }

  // Like the host's: makes the panel non-activating and gives the focus back.
  void installWindowChannel() {
    if (windowChannelAnswer == HostAnswer::Absent) return;
    engine::HostMethodChannel(protocol::window_channel::kName, controller->binaryMessenger())
        .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult& result) {
          calls.push_back(call);
          if (onHostCall) onHostCall(call);
          if (windowChannelAnswer == HostAnswer::True && call.arguments.isBool() &&
              !call.arguments.asBool()) {
            panel->focalisable = false;
            (void)panel->setStyleMask(panel->styleMask() |
                                      platform::NSWindowStyleMaskNonactivatingPanel);
            panel->resignFirstResponder();
          }
          answer(windowChannelAnswer, result);
        });
  }

  void installSimulateChannel() {
    if (simulateAnswer == HostAnswer::Absent) return;
    engine::HostMethodChannel(protocol::simulate_channel::kName, controller->binaryMessenger())
        .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult& result) {
          calls.push_back(call);
          if (onHostCall) onHostCall(call);
          clipboardAtPaste.push_back(desk.clipboardText());
          answer(simulateAnswer, result);
        });
  }

  engine::BinaryMessenger pluginMessenger_;
  std::unique_ptr<engine::PluginRegistrar> pluginRegistrar_;
};

}  // namespace app::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/window_service/window_service_plugin.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "engine/channels/host_method_channel.h"
#include "platform/window.h"
#include "plugins/screen_info/screen_info_codec.h"
#include "plugins/window_service/window_service_channel.h"

namespace plugins {
namespace {

namespace channel = window_service_channel;
using engine::MethodCall;
using engine::MethodResult;
using engine::Value;
using platform::NSWindow;
using platform::Status;

// What one method does to the window. It answers through `result` itself when it has a
// value to give; otherwise the returned status decides the reply.
using Operation = std::function<Status(NSWindow&, const Value& arguments, MethodResult& result)>;

struct BadArguments {};

bool flag(const Value& arguments, std::string_view key) {
  const Value* value = arguments.find(key);
  if (!value || !value->isBool()) throw BadArguments{};
  return value->asBool();
}

double number(const Value& arguments, std::string_view key) {
  const Value* value = arguments.find(key);
  if (value && value->isDouble()) return value->asDouble();
  if (value && value->isInt()) return static_cast<double>(value->asInt64());
  throw BadArguments{};
}

platform::NSSize size(const Value& arguments) {
  double width = number(arguments, channel::kWidth), height = number(arguments, channel::kHeight);
  if (!(width >= 0) || !(height >= 0)) throw BadArguments{};
  return {width, height};
}

Status setStyleBit(NSWindow& window, platform::NSWindowStyleMask bit, bool on) {
  auto mask = window.styleMask();
  return window.setStyleMask(on ? mask | bit : mask & ~bit);
}

// Where a window was moved to make room for a larger size, and where it was before.
struct MovedToFit {
  platform::NSPoint before;
  platform::NSPoint after;
};

std::map<const NSWindow*, MovedToFit>& movesToFit() {
  static std::map<const NSWindow*, MovedToFit> moves;
  return moves;
}

bool near(platform::NSPoint a, platform::NSPoint b) {
  // Window managers may place a frame a pixel off what was asked.
  return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2;
}

// Sizes the window keeping its top-left corner, then moves it back into the visible area
// of its screen where the new size would stick out, so that a window that grows (the
// help page) never puts its own controls out of reach. A window moved so is put back
// where it was once a later size fits there again, unless the user has moved it since.
Status resizeOnScreen(NSWindow& window, platform::NSSize size) {
  Status resized = window.setContentPointSize(size);
  if (!resized) return resized;
  const platform::NSRect frame = window.frame();
  const platform::NSRect area = window.screen().visibleFrame();
  auto fit = [](double origin, double length, double start, double end) {
    return std::max(start, std::min(origin, end - length));
  };
  auto fitted = [&](platform::NSPoint origin) {
    return platform::NSPoint{fit(origin.x, frame.size.width, area.minX(), area.maxX()),
                             fit(origin.y, frame.size.height, area.minY(), area.maxY())};
  };
  auto& moves = movesToFit();
  const auto moved = moves.find(&window);
  if (moved != moves.end()) {
    const MovedToFit move = moved->second;
    if (!near(frame.origin, move.after)) {
      // Dragged since: the user's place stands.
      moves.erase(moved);
    } else if (fitted(move.before) == move.before) {
      moves.erase(moved);
      return move.before == frame.origin ? resized : window.setFrameOrigin(move.before);
    }
  }
  const platform::NSPoint origin = fitted(frame.origin);
  if (origin == frame.origin) return resized;
  Status placed = window.setFrameOrigin(origin);
  if (placed) {
    const platform::NSPoint before = moves.contains(&window) ? moves[&window].before : frame.origin;
    moves[&window] = {before, window.frame().origin};
  }
  return placed;
}

Status answer(MethodResult& result, bool value) {
  result.success(value);
  return Status::success();
}

const std::map<std::string_view, Operation>& operations() {
  static const std::map<std::string_view, Operation> table = {
      {channel::kEnsureInitialized, [](NSWindow&, const Value&, MethodResult&) { return Status::success(); }},
      {channel::kWaitUntilReadyToShow, [](NSWindow&, const Value&, MethodResult&) { return Status::success(); }},
      {channel::kShow, [](NSWindow& w, const Value&, MethodResult&) { return w.orderFront(nullptr); }},
      {channel::kIsFullScreen, [](NSWindow& w, const Value&, MethodResult& r) { return answer(r, w.isFullScreen()); }},
      {channel::kSetFullScreen,
       [](NSWindow& w, const Value& a, MethodResult&) {
         return flag(a, channel::kIsFullScreen) == w.isFullScreen() ? Status::success()
                                                                   : w.toggleFullScreen(nullptr);
       }},
      {channel::kIsMaximized, [](NSWindow& w, const Value&, MethodResult& r) { return answer(r, w.isZoomed()); }},
      {channel::kUnmaximize,
       [](NSWindow& w, const Value&, MethodResult&) { return w.isZoomed() ? w.zoom(nullptr) : Status::success(); }},
      {channel::kIsMinimized, [](NSWindow& w, const Value&, MethodResult& r) { return answer(r, w.isMiniaturized()); }},
      {channel::kRestore, [](NSWindow& w, const Value&, MethodResult&) { return w.deminiaturize(nullptr); }},
      {channel::kGetBounds,
       [](NSWindow& w, const Value&, MethodResult& r) {
         platform::NSRect f = w.frame();
         r.success(screen_info_channel::encodeRect({f.origin.x, f.origin.y, f.size.width, f.size.height}));
         return Status::success();
       }},
      {channel::kSetTitleBarStyle,
       [](NSWindow& w, const Value& a, MethodResult&) {
         const Value* style = a.find(channel::kTitleBarStyle);
         if (!style || !style->isString()) throw BadArguments{};
         bool hidden = style->asString() == channel::kTitleBarHidden;
         if (!hidden && style->asString() != channel::kTitleBarNormal) throw BadArguments{};
         bool buttons = flag(a, channel::kWindowButtonVisibility);
         Status s = w.setTitleVisibility(hidden ? platform::NSWindowTitleHidden : platform::NSWindowTitleVisible);
         if (s) s = w.setTitlebarAppearsTransparent(hidden);
         if (s) s = setStyleBit(w, platform::NSWindowStyleMaskFullSizeContentView, hidden);
         if (s) s = w.setStandardWindowButtonsHidden(!buttons);
         return s;
       }},
      {channel::kSetSize, [](NSWindow& w, const Value& a, MethodResult&) { return resizeOnScreen(w, size(a)); }},
      {channel::kSetMinimumSize, [](NSWindow& w, const Value& a, MethodResult&) { return w.setContentMinSize(size(a)); }},
      {channel::kSetMaximumSize, [](NSWindow& w, const Value& a, MethodResult&) { return w.setContentMaxSize(size(a)); }},
      {channel::kSetPosition,
       [](NSWindow& w, const Value& a, MethodResult&) {
         return w.setFrameOrigin({number(a, channel::kX), number(a, channel::kY)});
       }},
      {channel::kSetResizable,
       [](NSWindow& w, const Value& a, MethodResult&) {
         return setStyleBit(w, platform::NSWindowStyleMaskResizable, flag(a, channel::kIsResizable));
       }},
      {channel::kSetAlwaysOnTop,
       [](NSWindow& w, const Value& a, MethodResult&) {
         return w.setLevel(flag(a, channel::kIsAlwaysOnTop) ? platform::kNSFloatingWindowLevel
                                                           : platform::kNSNormalWindowLevel);
       }},
      {channel::kSetBackgroundColor,
       [](NSWindow& w, const Value& a, MethodResult&) {
         const Value* color = a.find(channel::kColor);
         if (!color || !color->isInt() || color->asInt64() < 0 || color->asInt64() > 0xFFFFFFFF)
           throw BadArguments{};
         auto argb = static_cast<std::uint32_t>(color->asInt64());
         Status s = w.setBackgroundColor(argb);
         return s ? w.setOpaque((argb >> 24) == 0xFF) : s;
       }},
      {channel::kSetSkipTaskbar,
       [](NSWindow& w, const Value& a, MethodResult&) { return w.setSkipTaskbar(flag(a, channel::kIsSkipTaskbar)); }},
      {channel::kSetTitle,
       [](NSWindow& w, const Value& a, MethodResult&) {
         const Value* title = a.find(channel::kTitle);
         if (!title || !title->isString()) throw BadArguments{};
         return w.setTitle(title->asString());
       }},
      {channel::kStartDragging, [](NSWindow& w, const Value&, MethodResult&) { return w.performWindowDrag(); }},
      {channel::kClose,
       [](NSWindow& w, const Value&, MethodResult&) {
         movesToFit().erase(&w);
         w.close();
         return Status::success();
       }},
  };
  return table;
}

}  // namespace

void WindowServicePluginRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
  engine::HostMethodChannel(channel::kName, registrar.messenger())
      .setMethodCallHandler([&registrar](const MethodCall& call, MethodResult& result) {
        auto operation = operations().find(call.method);
        if (operation == operations().end()) return result.notImplemented();
        // The registrar lives as long as the engine, and with it this handler.
        NSWindow* window = registrar.window();
        if (!window) return result.error(channel::kNoWindow, "the engine is not in a window");
        try {
          Status status = operation->second(*window, call.arguments, result);
          if (result.hasReplied()) return;
          if (status) return result.success();
          result.error(channel::kWindowError, status.error());
        } catch (const BadArguments&) {
          result.error(channel::kBadArguments, "bad arguments for " + call.method);
        }
      });
}

}  // namespace plugins

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tiko_key_button.h"

#include <chrono>
#include <exception>

#include "engine/channels/method_channel.h"
#include "engine/codec/value.h"
#include "engine/core/debug_log.h"
#include "engine/ui/ui.h"
#include "protocol/simulate_channel.h"
#include "ui/panel_geometry.h"

namespace app {
namespace {

namespace simulate_channel = protocol::simulate_channel;
using engine::Task;
using engine::ViewPtr;
using namespace std::chrono_literals;

// The key's size is the panel's (ui/panel_geometry.h).
constexpr double kKeyRadius = 4;
// Colours are written alpha first, so these three greys are fully opaque. Hovering lightens the
// resting grey (CC to E0) and pressing darkens it (CC to 88).
constexpr engine::Color kPressedFill = 0xFF888888;
constexpr engine::Color kHoveredFill = 0xFFE0E0E0;
constexpr engine::Color kRestingFill = 0xFFCCCCCC;
constexpr auto kLookChange = 80ms;

// Built on first use and then shared by all keys, so a rebuild doesn't construct the list again;
// `labelStyle` works the same way.
const engine::Shadows& raisedShadow() {
  static const engine::Shadows shadow{
      {.color = 0x59000000, .offset = {0, 2}, .blur = 3, .spread = 0}};
  return shadow;
}

const engine::TextStyle& labelStyle() {
  static const engine::TextStyle style{
      .family = "Courier New", .size = 20, .weight = 600, .color = 0xDD000000};
  return style;
}

// Built outside the coroutine: GCC 12 cannot keep this map's initialiser in a
// coroutine frame.
engine::Value pasteArguments(bool isMac, const std::string& character) {
  return engine::Value::map(
      {{simulate_channel::kIsMac, isMac}, {simulate_channel::kChar, character}});
}

}  // namespace

std::unique_ptr<engine::StateBase> TikoKeyButton::createState() const {
  return std::make_unique<TikoKeyButtonState>();
}

ViewPtr TikoKeyButtonState::build() {
  // A pressed key shows the pressed look whatever `hovered` holds.
  const engine::Color fill = pressed ? kPressedFill : hovered ? kHoveredFill : kRestingFill;
  // The empty list flattens the key while it is held, and the box animates the shadow together
  // with the fill.
  const engine::Shadows shadows = pressed ? engine::Shadows{} : raisedShadow();
  return engine::PointerRegion(
      {.onEnter = [this] { onPointerEnter(); }, .onExit = [this] { onPointerExit(); }},
      engine::TapArea({.onTapDown = [this] { onTapDown(); },
                       .onTapUp = [this] { onTapUp(); },
                       .onTapCancel = [this] { onTapCancel(); }},
                      engine::AnimatedBox({.size = kKeySize,
                                           .fill = fill,
                                           .shadows = shadows,
                                           .radius = kKeyRadius,
                                           .alignment = engine::Alignment::Center,
                                           .duration = kLookChange,
                                           .curve = engine::Curve::Linear},
                                          engine::Text(view().label, labelStyle()))));
}

void TikoKeyButtonState::onPointerEnter() {
  setState([this] { hovered = true; });
}

void TikoKeyButtonState::onPointerExit() {
  // Clearing `pressed` as well keeps a key from staying dark when the pointer slides off it
  // mid-press. Only the look changes: `onTapUp` doesn't test `pressed`, so whether a character is
  // inserted depends on the tap ending in up or cancel.
  setState([this] {
    hovered = false;
    pressed = false;
  });
}

void TikoKeyButtonState::onTapDown() {
  setState([this] { pressed = true; });
}

void TikoKeyButtonState::onTapUp() {
  setState([this] { pressed = false; });
  // Spawned rather than awaited, so the handler returns at once and the key is back to its
  // unpressed look without waiting for the clipboard or the host.
  spawn(_insertCharacter());
}

void TikoKeyButtonState::onTapCancel() {
  // An abandoned tap resets the look exactly as `onTapUp` does, but inserts nothing.
  setState([this] { pressed = false; });
}

bool TikoKeyButtonState::_isMac() {
  // A fixed value, with no platform check behind it.
  static const bool isMac = true;
  return isMac;
}

Task<> TikoKeyButtonState::_insertCharacter() {
  // A failed clipboard write is not caught: it ends the insertion before any request.
  co_await engine::Clipboard::setText(view().character);
  // Covers both building the arguments and the call, so an exception from either ends here and the
  // spawned task completes normally.
  try {
    engine::Value arguments = pasteArguments(_isMac(), view().character);
    co_await engine::MethodChannel(simulate_channel::kName)
        .invokeMethod(simulate_channel::kPaste, std::move(arguments));
  } catch (...) {
    // By now the clipboard already holds the character, and it is left there.
    engine::debugLog("Erreur: " + engine::errorText(std::current_exception()));
  }
}

}  // namespace app

// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/app_delegate.h"

#include "engine/embedding/engine_view_controller.h"
#include "host/font_check.h"
#include "platform/accessibility.h"
#include "platform/class_registry.h"
#include "platform/core_foundation.h"
#include "platform/keyboard_events.h"
#include "protocol/simulate_channel.h"

namespace host {
namespace {

using namespace platform;
namespace simulate = protocol::simulate_channel;

// Once the application has launched, the main window's engine controller gets a handler that turns
// calls from the UI into synthetic keystrokes and trust queries. The handler is static and holds
// the delegate weakly; it checks a call's arguments, then hands the text to typeUnicode, which
// converts it because the events take UTF-16 units. The same conversion prepares the keyboard for
// the library's characters during setup.
const ClassRegistration<AppDelegate> registration{"AppDelegate"};

// Both events use this one code whatever the text is; the characters come from the Unicode string
// set on them.
constexpr CGKeyCode kVirtualKey = 0;

// `utf8` is valid UTF-8: it came through the codec, which checks it.
std::u16string toUtf16(const std::string& utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length, and the mask keeps its payload bits. For Ɓ, bytes C6 81, the
    // length is 2 and the mask 0x1F, so C6 gives 6, and 6 << 6 | 1 is 0x181.
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code < 0x10000) {
      units.push_back(static_cast<char16_t>(code));
    } else {
      // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose top ten bits give
      // 0xD83D and low ten bits 0xDE00.
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return units;
}

bool isTextKeyedMap(const engine::Value& value) {
  if (!value.isMap()) return false;
  for (const auto& [key, entry] : value.asMap())
    if (!key.isString()) return false;
  return true;
}

}  // namespace

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(NSApplication& sender) {
  (void)sender;
  return true;
}

bool AppDelegate::applicationSupportsSecureRestorableState(NSApplication& sender) {
  (void)sender;
  return true;
}

void AppDelegate::applicationDidFinishLaunching(const NSNotification& notification) {
  installSimulateChannel();
  EngineAppDelegate::applicationDidFinishLaunching(notification);
}

void AppDelegate::installSimulateChannel() {
  auto window = mainWindow();
  // Without a main window, or with a content controller of another type, setup stops silently: no
  // handler, no trust request, no key preparation and no font check.
  if (!window) return;
  auto controller =
      std::dynamic_pointer_cast<engine::EngineViewController>(window->contentViewController());
  if (!controller) return;
  // Weak, so that the handler does not keep the delegate alive. shared_from_this needs the
  // delegate to be owned by a shared_ptr already.
  std::weak_ptr<AppDelegate> self = std::static_pointer_cast<AppDelegate>(shared_from_this());
  engine::HostMethodChannel(simulate::kName, controller->binaryMessenger())
      .setMethodCallHandler([self](const engine::MethodCall& call, engine::MethodResult& result) {
        handleSimulateCall(self, call, result);
      });
  demanderAccessibilite();
  // What the keys show and type comes from the UI library's key table: the fonts are
  // checked for it, and the keyboard binds its characters before the first click.
  const engine::AppLibrary& library = controller->library();
  platform::prepareKeyEventsForText(toUtf16(library.typedText()));
  if (!library.shownText().empty()) checkFontsSoon(library.shownText());
}

bool AppDelegate::demanderAccessibilite() {
  return AXIsProcessTrustedWithOptions({{kAXTrustedCheckOptionPrompt, true}});
}

void AppDelegate::typeUnicode(const std::string& text) {
  // A null source is not an error: the events are made without one.
  CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateCombinedSessionState);
  const std::u16string units = toUtf16(text);
  CGEventRef keyDown = CGEventCreateKeyboardEvent(source, kVirtualKey, true);
  if (!keyDown) {
    CFRelease(source);
    return;
  }
  // Both events exist before either is posted, so a failure here never leaves a key pressed
  // without its release.
  CGEventRef keyUp = CGEventCreateKeyboardEvent(source, kVirtualKey, false);
  if (!keyUp) {
    CFRelease(keyDown);
    CFRelease(source);
    return;
  }
  CGEventKeyboardSetUnicodeString(keyDown, units.size(), units.data());
  CGEventKeyboardSetUnicodeString(keyUp, units.size(), units.data());
  CGEventPost(kCGSessionEventTap, keyDown);
  CGEventPost(kCGSessionEventTap, keyUp);
  CFRelease(source);
  CFRelease(keyDown);
  CFRelease(keyUp);
}

void AppDelegate::handleSimulateCall(const std::weak_ptr<AppDelegate>& delegate,
                                     const engine::MethodCall& call, engine::MethodResult& result) {
  if (call.method == simulate::kPaste) {
    const engine::Value* text =
        isTextKeyedMap(call.arguments) ? call.arguments.find(simulate::kChar) : nullptr;
    // A map with even one non-text key is refused whole, as is a missing or non-string character
    // entry.
    if (!text || !text->isString()) return result.notImplemented();
    // Success answers a well-formed call, even when the delegate is gone and nothing is typed.
    if (auto self = delegate.lock()) self->typeUnicode(text->asString());
    return result.success();
  }
  if (call.method == simulate::kAccessibiliteAutorisee) return result.success(AXIsProcessTrusted());
  if (call.method == simulate::kDemanderAccessibilite) {
    // Unlike the query above, this may show the system's request; a delegate already gone answers
    // false.
    auto self = delegate.lock();
    return result.success(self ? self->demanderAccessibilite() : false);
  }
  result.notImplemented();
}

}  // namespace host

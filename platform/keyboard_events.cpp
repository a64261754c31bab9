// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyboard_events.h"

#include <optional>
#include <string>

#include "platform/backend.h"

namespace platform {

// Makes key events as heap objects, lets the caller attach UTF-16 text and hands them to the
// backend. Sources and events are each registered as live objects with the function that deletes
// them. An event copies its source's state and keeps no pointer to it, so the source may be
// released first.
struct CGEventSource {
  CGEventSourceStateID state;
};

struct CGEvent {
  // Empty when the event was made without a source, which stays distinct from state 0, a valid
  // state.
  std::optional<int> sourceState;
  CGKeyCode virtualKey;
  bool keyDown;
  std::u16string units;
};

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state) {
  auto* source = new CGEventSource{state};
  detail::registerLiveObject(source, [source] { delete source; });
  return source;
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown) {
  // Asked before anything is allocated, so a refusal leaves nothing to release.
  if (!backend().canCreateKeyEvent(keyDown ? KeyDirection::Down : KeyDirection::Up)) return nullptr;
  auto* event = new CGEvent{
      source ? std::optional<int>(source->state) : std::nullopt, virtualKey, keyDown, {}};
  detail::registerLiveObject(event, [event] { delete event; });
  return event;
}

void CGEventKeyboardSetUnicodeString(CGEventRef event, unsigned long length, const UniChar* units) {
  if (!event) return;
  if (!units || length == 0) {
    event->units.clear();
    return;
  }
  event->units.assign(units, units + length);
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
  if (!event) return;
  // Posting does not release the event; the caller still owns it.
  backend().postKeyEvent({.virtualKey = event->virtualKey,
                          .keyDown = event->keyDown,
                          .units = event->units,
                          .tapLocation = static_cast<int>(tap),
                          .sourceState = event->sourceState});
}

void prepareKeyEventsForText(std::u16string_view units) {
  backend().prepareKeyEvents(units);
}

}  // namespace platform

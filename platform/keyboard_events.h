// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic keyboard events under Quartz's names: make a key event, attach the text it
// types, post it to the session's event stream.
//
// The window system types the event's Unicode string, not the key code, when the event
// carries one (the X11 backend types it on key-down). Every event and source returned
// here is released with CFRelease.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core_foundation.h"

namespace platform {

using UniChar = char16_t;
using CGKeyCode = std::uint16_t;

using CGEventSourceStateID = std::int32_t;
inline constexpr CGEventSourceStateID kCGEventSourceStatePrivate = -1;
inline constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
inline constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;

enum CGEventTapLocation {
  kCGHIDEventTap = 0,
  kCGSessionEventTap = 1,
  kCGAnnotatedSessionEventTap = 2
};

struct CGEventSource;
struct CGEvent;
using CGEventSourceRef = CGEventSource*;
using CGEventRef = CGEvent*;

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state);
// Null when the window system cannot make the event now. `source` may be null.
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
// Replaces the event's text with `length` UTF-16 units (none when `length` is 0).
void CGEventKeyboardSetUnicodeString(CGEventRef event, unsigned long length, const UniChar* units);
// Hands the event to the window system. A null event is ignored.
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

// Tells the window system which characters the program's key events will carry (UTF-16),
// for a backend that binds characters to keys to bind these ahead, while nobody types.
// Types nothing. (No counterpart on macOS, where an event carries its text itself.)
void prepareKeyEventsForText(std::u16string_view units);

}  // namespace platform

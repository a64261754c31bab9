// SPDX-License-Identifier: GPL-3.0-or-later
// The constants and plain types of windows and the application, under AppKit's names and
// values.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "platform/geometry.h"

namespace platform {

using NSWindowStyleMask = std::uint64_t;
inline constexpr NSWindowStyleMask NSWindowStyleMaskBorderless = 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskTitled = 1 << 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskClosable = 1 << 1;
inline constexpr NSWindowStyleMask NSWindowStyleMaskMiniaturizable = 1 << 2;
inline constexpr NSWindowStyleMask NSWindowStyleMaskResizable = 1 << 3;
inline constexpr NSWindowStyleMask NSWindowStyleMaskNonactivatingPanel = 1 << 7;
inline constexpr NSWindowStyleMask NSWindowStyleMaskFullSizeContentView = 1 << 15;

using NSWindowLevel = int;
inline constexpr NSWindowLevel kNSNormalWindowLevel = 0;
inline constexpr NSWindowLevel kNSFloatingWindowLevel = 3;

using NSWindowCollectionBehavior = std::uint64_t;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorDefault = 0;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorCanJoinAllSpaces = 1;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorFullScreenAuxiliary = 256;

enum NSBackingStoreType {
  NSBackingStoreRetained = 0,
  NSBackingStoreNonretained = 1,
  NSBackingStoreBuffered = 2
};

enum NSWindowTitleVisibility { NSWindowTitleVisible = 0, NSWindowTitleHidden = 1 };

enum NSApplicationActivationPolicy {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

// A size limit with no bound.
inline constexpr double kNoSizeLimit = std::numeric_limits<double>::max();

// How the title bar looks; the window system draws what it can of it.
struct TitleBarAppearance {
  bool transparent = false;
  NSWindowTitleVisibility titleVisibility = NSWindowTitleVisible;
  // The close, miniaturise and zoom buttons.
  bool standardButtonsHidden = false;
  friend bool operator==(const TitleBarAppearance&, const TitleBarAppearance&) = default;
};

// States the window system may change on its own (the user maximising through the window
// manager, for instance).
struct WindowStates {
  bool zoomed = false;
  bool miniaturized = false;
  bool fullScreen = false;
  friend bool operator==(const WindowStates&, const WindowStates&) = default;
};

}  // namespace platform

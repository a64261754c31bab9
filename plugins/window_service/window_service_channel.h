// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the window service's channel, for both of its sides.
//
// Each method acts on the window the engine draws into and replies once its effect is in
// place: null, or a boolean for the "is..." queries, or the bounds for "getBounds". A
// window-system refusal is an error reply with code kWindowError and the system's reason;
// arguments not of the form below are an error reply with code kBadArguments.
#pragma once

namespace plugins::window_service_channel {

inline constexpr char kName[] = "kelvanu/window_service";
inline constexpr char kPluginKey[] = "WindowServicePlugin";

// No arguments.
inline constexpr char kEnsureInitialized[] = "ensureInitialized";
inline constexpr char kWaitUntilReadyToShow[] = "waitUntilReadyToShow";
inline constexpr char kShow[] = "show";
inline constexpr char kIsFullScreen[] = "isFullScreen";
inline constexpr char kIsMaximized[] = "isMaximized";
inline constexpr char kUnmaximize[] = "unmaximize";
inline constexpr char kIsMinimized[] = "isMinimized";
inline constexpr char kRestore[] = "restore";
inline constexpr char kGetBounds[] = "getBounds";  // → {"x", "y", "width", "height"}
inline constexpr char kStartDragging[] = "startDragging";
inline constexpr char kClose[] = "close";

// A map of arguments, keys below.
inline constexpr char kSetFullScreen[] = "setFullScreen";              // kIsFullScreen
inline constexpr char kSetTitleBarStyle[] = "setTitleBarStyle";        // kTitleBarStyle, kWindowButtonVisibility
inline constexpr char kSetSize[] = "setSize";                          // kWidth, kHeight
inline constexpr char kSetMinimumSize[] = "setMinimumSize";            // kWidth, kHeight
inline constexpr char kSetMaximumSize[] = "setMaximumSize";            // kWidth, kHeight
inline constexpr char kSetPosition[] = "setPosition";                  // kX, kY
inline constexpr char kSetResizable[] = "setResizable";                // kIsResizable
inline constexpr char kSetAlwaysOnTop[] = "setAlwaysOnTop";            // kIsAlwaysOnTop
inline constexpr char kSetBackgroundColor[] = "setBackgroundColor";    // kColor (0xAARRGGBB)
inline constexpr char kSetSkipTaskbar[] = "setSkipTaskbar";            // kIsSkipTaskbar
inline constexpr char kSetTitle[] = "setTitle";                        // kTitle

inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr char kX[] = "x";
inline constexpr char kY[] = "y";
inline constexpr char kTitleBarStyle[] = "titleBarStyle";  // "normal" or "hidden"
inline constexpr char kWindowButtonVisibility[] = "windowButtonVisibility";
inline constexpr char kIsResizable[] = "isResizable";
inline constexpr char kIsAlwaysOnTop[] = "isAlwaysOnTop";
inline constexpr char kColor[] = "color";
inline constexpr char kIsSkipTaskbar[] = "isSkipTaskbar";
inline constexpr char kTitle[] = "title";

inline constexpr char kTitleBarNormal[] = "normal";
inline constexpr char kTitleBarHidden[] = "hidden";

inline constexpr char kWindowError[] = "window";
inline constexpr char kBadArguments[] = "bad_arguments";
inline constexpr char kNoWindow[] = "no_window";

}  // namespace plugins::window_service_channel

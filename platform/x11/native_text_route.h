// SPDX-License-Identifier: GPL-3.0-or-later
// A second way for the X11 backend to type, on a Wayland session whose compositor gives
// ordinary programs no virtual keyboard (GNOME, KDE Plasma). There the panel is an X11
// window on XWayland and XTest reaches only the session's X11 programs; a letter for a
// native Wayland program goes instead as a commit through the compositor's input method,
// which a route knows how to reach (our Shell extension on GNOME, the input-method
// protocol on KWin).
//
// Promise: the backend asks `focus()` once per keystroke, at the moment it types, and
// sends the text by exactly one route: `commit` for a text-input client, XTest for an X11
// window, none otherwise (the clipboard already holds it). Everything runs on the run
// loop's thread.
#pragma once

#include <memory>
#include <string>

namespace platform::x11 {

// What holds the keyboard focus of the session, as far as a route can tell.
enum class NativeFocus {
  // A native Wayland client with an active text input: a commit lands there.
  CommitClient,
  // A native Wayland client that takes no commit (Qt 5 on GNOME, a window without a
  // text field).
  NativeWithoutCommit,
  // An X11 window on XWayland: XTest types there.
  X11Window,
  // Nothing, or the route cannot tell (its peer is gone): XTest, as without a route.
  Unknown,
};

class NativeTextRoute {
 public:
  virtual ~NativeTextRoute() = default;

  virtual NativeFocus focus() = 0;
  // Types `utf8` into the focused text-input client; false when it could not be sent.
  [[nodiscard]] virtual bool commit(const std::string& utf8) = 0;
  // Also puts `utf8` on the compositor's own clipboard, for a desktop that does not pass
  // the X11 clipboard on to native programs. Most routes need nothing here.
  virtual void writeClipboard(const std::string& utf8) { (void)utf8; }
  // Whether the window manager's own move of a window (_NET_WM_MOVERESIZE) takes the
  // keyboard focus from the application while it lasts, so that the panel had better
  // follow the pointer itself when dragged.
  virtual bool windowManagerMoveTakesFocus() const { return false; }
};

// The route for the session the process runs in, or null where XTest reaches every
// program (an X11 session, a Wayland compositor without such a route). Says one line when
// the session needs a route that cannot answer yet.
std::unique_ptr<NativeTextRoute> chooseNativeTextRoute();

}  // namespace platform::x11

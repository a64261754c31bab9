// SPDX-License-Identifier: GPL-3.0-or-later
// Typing into native Wayland programs on GNOME, through Kelvanu's own GNOME Shell
// extension (shell-extension/), a D-Bus service on the user's session bus that commits
// text through the Shell's input method and says what has the focus.
//
// Promise: every question is one blocking call with a short timeout, so the route follows
// the extension as it is enabled, disabled or restarted with the Shell without watching
// the bus: while it does not answer, `focus()` says Unknown and the backend types by XTest
// as it would without a route. A change of that state is one line on standard error.
#pragma once

#include <memory>
#include <string>

#include "platform/x11/native_text_route.h"

typedef struct _GDBusConnection GDBusConnection;

namespace platform::gnome {

// The bus name, object and interface the extension exports.
inline constexpr const char* kShellTypingBusName = "org.kelvanu.ShellTyping";
inline constexpr const char* kShellTypingObjectPath = "/org/kelvanu/ShellTyping";
inline constexpr const char* kShellTypingInterface = "org.kelvanu.ShellTyping1";
inline constexpr const char* kShellExtensionUuid = "kelvanu@kelvanu.org";

class ShellExtensionRoute final : public x11::NativeTextRoute {
 public:
  // On the session bus; null (with `why` set) when there is none.
  static std::unique_ptr<ShellExtensionRoute> connect(std::string& why);
  // On the bus at `address`, for tests.
  static std::unique_ptr<ShellExtensionRoute> connectTo(const std::string& address,
                                                        std::string& why);
  ~ShellExtensionRoute() override;
  ShellExtensionRoute(const ShellExtensionRoute&) = delete;
  ShellExtensionRoute& operator=(const ShellExtensionRoute&) = delete;

  x11::NativeFocus focus() override;
  [[nodiscard]] bool commit(const std::string& utf8) override;
  // mutter's move grab takes the keyboard focus from the application while it lasts.
  bool windowManagerMoveTakesFocus() const override { return true; }

  // Whether the extension answered the last question asked of it.
  bool extensionAnswers() const { return answering_; }

 private:
  explicit ShellExtensionRoute(GDBusConnection* bus);
  void heard(bool answered, const std::string& failure);

  GDBusConnection* bus_;
  bool answering_ = false;
  bool askedOnce_ = false;
};

// The line said at start when the extension does not answer: what that means and the
// command that enables it.
std::string extensionMissingLine();

// The route of a GNOME Wayland session: on the session bus, having said the line above
// when the extension does not answer yet. Null, with a line, without a session bus.
std::unique_ptr<x11::NativeTextRoute> createTextRoute();

}  // namespace platform::gnome

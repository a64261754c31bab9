// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gnome/shell_extension_route.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace platform::gnome {
namespace {

// Long enough for a Shell busy drawing a frame, short enough that a hung Shell does not
// freeze the panel for long.
constexpr int kCallTimeoutMs = 500;

void sayLine(const std::string& text) {
  std::fputs(("kelvanu: " + text + "\n").c_str(), stderr);
}

// Whether `error` is an answer of the extension itself (it refused), rather than a sign
// that nobody answered.
bool isExtensionAnswer(const GError* error) {
  // A remote error alone proves little: the bus daemon also sends them, for instance when nobody
  // owns the name. Only an error name under "org.kelvanu.ShellTyping1.Error." counts as the
  // extension's refusal.
  if (!g_dbus_error_is_remote_error(error)) return false;
  gchar* name = g_dbus_error_get_remote_error(error);
  const std::string prefix = std::string(kShellTypingInterface) + ".Error.";
  const bool ours = name != nullptr && std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
  g_free(name);
  return ours;
}

std::string messageOf(const GError* error) {
  // Stripping edits the message in place, so it works on a copy and the caller's error stays as it
  // was, still the caller's to free.
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  std::string text = copy->message;
  g_error_free(copy);
  return text;
}

}  // namespace

std::string extensionMissingLine() {
  return std::string(
             "the Kelvanu GNOME Shell extension does not answer, so letters reach only "
             "X11 programs and the clipboard; enable it with: gnome-extensions enable ") +
         kShellExtensionUuid +
         " (on Wayland, log out and in first if the extension was just installed)";
}

// Takes over the caller's reference to `bus`; the destructor drops it.
ShellExtensionRoute::ShellExtensionRoute(GDBusConnection* bus) : bus_(bus) {
  // The bus going away must not end the program: the route then just stops answering.
  g_dbus_connection_set_exit_on_close(bus_, FALSE);
}

ShellExtensionRoute::~ShellExtensionRoute() {
  g_object_unref(bus_);
}

std::unique_ptr<ShellExtensionRoute> ShellExtensionRoute::connect(std::string& why) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    why = std::string("no session bus (") + error->message + ")";
    g_error_free(error);
    return nullptr;
  }
  return std::unique_ptr<ShellExtensionRoute>(new ShellExtensionRoute(bus));
}

std::unique_ptr<ShellExtensionRoute> ShellExtensionRoute::connectTo(const std::string& address,
                                                                    std::string& why) {
  GError* error = nullptr;
  // Unlike g_bus_get_sync, this opens a connection of its own. The message-bus flag makes GIO
  // register with the bus daemon, which calls to a bus name need.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    why = std::string("cannot reach the bus at ") + address + " (" + error->message + ")";
    g_error_free(error);
    return nullptr;
  }
  return std::unique_ptr<ShellExtensionRoute>(new ShellExtensionRoute(bus));
}

void ShellExtensionRoute::heard(bool answered, const std::string& failure) {
  // The first outcome is never a change, so it is stored without a line; createTextRoute speaks
  // about that one itself.
  const bool changed = askedOnce_ && answered != answering_;
  askedOnce_ = true;
  answering_ = answered;
  if (!changed) return;
  if (answered) {
    sayLine("the GNOME Shell extension answers; letters reach native programs too");
  } else {
    sayLine("the GNOME Shell extension stopped answering (" + failure +
            "); letters now reach only X11 programs and the clipboard");
  }
}

x11::NativeFocus ShellExtensionRoute::focus() {
  GError* error = nullptr;
  // A reply that is not one string fails the call, so the unpacking below can rely on its shape.
  // NO_AUTO_START keeps the bus from launching a service for the question.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kShellTypingBusName, kShellTypingObjectPath, kShellTypingInterface, "Focus", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    // Here a refusal by the extension counts as no answer too, unlike in commit().
    heard(false, messageOf(error));
    g_error_free(error);
    return x11::NativeFocus::Unknown;
  }
  heard(true, "");
  const gchar* kind = nullptr;
  // "&s" lends a pointer into `reply`, so `kind` must not be read after the unref below.
  g_variant_get(reply, "(&s)", &kind);
  x11::NativeFocus focus = x11::NativeFocus::Unknown;
  // A word other than the four tested here leaves the focus Unknown.
  if (std::strcmp(kind, "commit") == 0) {
    focus = x11::NativeFocus::CommitClient;
  } else if (std::strcmp(kind, "native") == 0 || std::strcmp(kind, "none") == 0) {
    // Nothing XTest could reach: a native window without a text field, or no window.
    focus = x11::NativeFocus::NativeWithoutCommit;
  } else if (std::strcmp(kind, "x11") == 0) {
    focus = x11::NativeFocus::X11Window;
  }
  g_variant_unref(reply);
  return focus;
}

bool ShellExtensionRoute::commit(const std::string& utf8) {
  // D-Bus strings must be valid UTF-8. With a length given, the check also refuses an embedded
  // NUL, at which c_str() would cut the text short.
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return false;
  GError* error = nullptr;
  // The call consumes the floating variant from g_variant_new, so only the reply or the error is
  // left to free.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kShellTypingBusName, kShellTypingObjectPath, kShellTypingInterface, "Commit",
      g_variant_new("(s)", utf8.c_str()), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    // A refusal still shows that the extension is running, so `answering_` stays true for it; a
    // timeout or a missing bus name makes it false.
    const bool answered = isExtensionAnswer(error);
    const std::string message = messageOf(error);
    heard(answered, message);
    // The clipboard already holds the text; typing it by another route could type it twice.
    sayLine("a letter was not typed (" + message + "); it is on the clipboard");
    g_error_free(error);
    return false;
  }
  heard(true, "");
  g_variant_unref(reply);
  return true;
}

std::unique_ptr<x11::NativeTextRoute> createTextRoute() {
  std::string why;
  auto route = ShellExtensionRoute::connect(why);
  if (!route) {
    sayLine(why + ", so letters reach only X11 programs and the clipboard on this GNOME session");
    return nullptr;
  }
  (void)route->focus();
  // The route is returned even when the extension is silent, because each later call asks anew and
  // so notices when it is enabled.
  if (!route->extensionAnswers()) sayLine(extensionMissingLine());
  return route;
}

}  // namespace platform::gnome

// SPDX-License-Identifier: GPL-3.0-or-later
// The GNOME route against a stand-in for the Shell extension on a private session bus
// (GTestDBus starts a dbus-daemon): what each focus answer means to the backend, what a
// commit sends and when it fails, and the route following the extension as it comes
// and goes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gnome/shell_extension_route.h"

namespace {

using platform::gnome::ShellExtensionRoute;
using platform::x11::NativeFocus;

constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.kelvanu.ShellTyping1">
    <method name="Commit"><arg type="s" name="text" direction="in"/></method>
    <method name="Focus"><arg type="s" name="focus" direction="out"/></method>
  </interface>
</node>)";

// Answers as the extension does, on a thread and connection of its own.
class StandInExtension {
 public:
  explicit StandInExtension(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    while (!ready_) std::this_thread::yield();
  }

  ~StandInExtension() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Takes or gives up the extension's bus name, and waits for the bus to say so.
  void own(bool owned) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        owned ? "RequestName" : "ReleaseName",
        owned ? g_variant_new("(su)", platform::gnome::kShellTypingBusName, 4u)
              : g_variant_new("(s)", platform::gnome::kShellTypingBusName),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  void answerFocus(std::string kind) {
    std::lock_guard lock(mutex_);
    focus_ = std::move(kind);
  }
  void refuseCommits(std::string errorName) {
    std::lock_guard lock(mutex_);
    commitError_ = std::move(errorName);
  }
  std::vector<std::string> commits() {
    std::lock_guard lock(mutex_);
    return commits_;
  }

 private:
  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInExtension::call, nullptr, nullptr, {}};
    const guint registration =
        g_dbus_connection_register_object(bus_, platform::gnome::kShellTypingObjectPath,
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    // Ready once the loop runs: a quit asked before that would be lost.
    GSource* started = g_idle_source_new();
    g_source_set_callback(
        started,
        [](gpointer self) {
          static_cast<StandInExtension*>(self)->ready_ = true;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(started, context);
    g_source_unref(started);
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus_, registration);
    g_dbus_node_info_unref(node);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* extension = static_cast<StandInExtension*>(self);
    std::lock_guard lock(extension->mutex_);
    if (std::string(method) == "Focus") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(s)", extension->focus_.c_str()));
      return;
    }
    if (!extension->commitError_.empty()) {
      g_dbus_method_invocation_return_dbus_error(invocation, extension->commitError_.c_str(),
                                                 "refused");
      return;
    }
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    extension->commits_.emplace_back(text);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::thread thread_;
  std::atomic<bool> ready_ = false;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::mutex mutex_;
  std::string focus_ = "commit";
  std::string commitError_;
  std::vector<std::string> commits_;
};

class ShellExtensionRouteTest : public testing::Test {
 protected:
  void SetUp() override {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (daemon == nullptr) {
      GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    }
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    extension_ = std::make_unique<StandInExtension>(address_);
    std::string why;
    route_ = ShellExtensionRoute::connectTo(address_, why);
    ASSERT_NE(route_, nullptr) << why;
  }

  void TearDown() override {
    route_.reset();
    extension_.reset();
    if (bus_ != nullptr) {
      g_test_dbus_down(bus_);
      g_object_unref(bus_);
    }
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  std::unique_ptr<StandInExtension> extension_;
  std::unique_ptr<ShellExtensionRoute> route_;
};

TEST_F(ShellExtensionRouteTest, EachFocusAnswerChoosesItsWay) {
  extension_->own(true);
  const struct {
    const char* answer;
    NativeFocus focus;
  } cases[] = {
      {"commit", NativeFocus::CommitClient},
      {"native", NativeFocus::NativeWithoutCommit},
      // No window at all: nothing XTest could reach either.
      {"none", NativeFocus::NativeWithoutCommit},
      {"x11", NativeFocus::X11Window},
      // An answer of a later extension that this program does not know: as without one.
      {"touchscreen", NativeFocus::Unknown},
  };
  for (const auto& c : cases) {
    extension_->answerFocus(c.answer);
    EXPECT_EQ(route_->focus(), c.focus) << c.answer;
    EXPECT_TRUE(route_->extensionAnswers()) << c.answer;
  }
}

TEST_F(ShellExtensionRouteTest, CommitSendsTheTextAndFailsWhenRefused) {
  extension_->own(true);
  EXPECT_TRUE(route_->commit("ŋ"));
  EXPECT_TRUE(route_->commit("e\xcc\x81"));
  EXPECT_EQ(extension_->commits(), (std::vector<std::string>{"ŋ", "e\xcc\x81"}));

  // Not UTF-8: nothing is sent.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(route_->commit("\xff\xfe"));
  // Refused by the extension (no text input focused any more): a failure, with one line,
  // and the extension still counts as answering.
  extension_->refuseCommits("org.kelvanu.ShellTyping1.Error.NoTextInput");
  EXPECT_FALSE(route_->commit("ŋ"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(route_->extensionAnswers());
  EXPECT_EQ(extension_->commits().size(), 2u);
  EXPECT_NE(said.find("a letter was not typed"), std::string::npos) << said;
  EXPECT_EQ(said.find("stopped answering"), std::string::npos) << said;
}

TEST_F(ShellExtensionRouteTest, FollowsTheExtensionComingAndGoing) {
  // Not there yet: XTest, as without a route; the start line is the caller's to say.
  testing::internal::CaptureStderr();
  EXPECT_EQ(route_->focus(), NativeFocus::Unknown);
  EXPECT_FALSE(route_->extensionAnswers());
  EXPECT_FALSE(route_->commit("ŋ"));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("answer"), std::string::npos);

  testing::internal::CaptureStderr();
  extension_->own(true);
  EXPECT_EQ(route_->focus(), NativeFocus::CommitClient);
  EXPECT_EQ(route_->focus(), NativeFocus::CommitClient);
  EXPECT_TRUE(route_->commit("ŋ"));
  extension_->own(false);
  EXPECT_EQ(route_->focus(), NativeFocus::Unknown);
  EXPECT_EQ(route_->focus(), NativeFocus::Unknown);
  extension_->own(true);
  EXPECT_EQ(route_->focus(), NativeFocus::CommitClient);
  const std::string said = testing::internal::GetCapturedStderr();

  // One line at each change, none while nothing changes.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = said.find(what); at != std::string::npos; at = said.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("extension answers;"), 2u) << said;
  EXPECT_EQ(count("stopped answering"), 1u) << said;
  EXPECT_EQ(extension_->commits(), (std::vector<std::string>{"ŋ"}));
}

}  // namespace

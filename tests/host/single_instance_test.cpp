// SPDX-License-Identifier: GPL-3.0-or-later
// One panel per session: the first claim runs the panel, a later one hands its request
// over, leftovers of a dead run are taken over, and another user's files are refused.
#include "host/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/core/event_loop.h"
#include "host/user_files.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Outcome = SessionClaim::Outcome;

constexpr uid_t kOtherUser = 65534;  // nobody

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("kelvanu-runtime-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Claims the session from another thread while this one runs `loop`, as a later start
  // would from another process.
  SessionClaim claimElsewhere(engine::EventLoop& loop, PanelRequest request) {
    SessionClaim claim;
    std::atomic<bool> done = false;
    std::thread later([&] {
      claim = claimSession(folder, ":7", request);
      done = true;
    });
    while (!done) loop.runUntilIdle();
    later.join();
    return claim;
  }

  fs::path folder;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsRequestToTheRunningOne) {
  engine::EventLoop loop(engine::EventLoop::ClockKind::Real);
  SessionClaim first = claimSession(folder, ":7", PanelRequest::Show);
  ASSERT_EQ(first.outcome, Outcome::Running) << first.message;
  std::vector<PanelRequest> received;
  first.server->serve([&](PanelRequest request) { received.push_back(request); });

  EXPECT_EQ(claimElsewhere(loop, PanelRequest::Toggle).outcome, Outcome::HandedOver);
  EXPECT_EQ(claimElsewhere(loop, PanelRequest::Show).outcome, Outcome::HandedOver);
  EXPECT_EQ(received, (std::vector<PanelRequest>{PanelRequest::Toggle, PanelRequest::Show}));
  EXPECT_EQ(fs::status(folder / "kelvanu-_7.socket").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another display is another session.
  SessionClaim other = claimSession(folder, ":8", PanelRequest::Show);
  EXPECT_EQ(other.outcome, Outcome::Running) << other.message;

  // Once the first ends, the next claim runs the panel again.
  first.server.reset();
  EXPECT_FALSE(fs::exists(folder / "kelvanu-_7.socket"));
  EXPECT_EQ(claimSession(folder, ":7", PanelRequest::Show).outcome, Outcome::Running);
}

TEST_F(SingleInstanceTest, TheLeftoversOfADeadRunAreTakenOver) {
  // A socket nobody listens on and a lock nobody holds, as a killed program leaves them.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / "kelvanu-_7.socket").string();
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  std::ofstream(folder / "kelvanu-_7.lock") << "";

  engine::EventLoop loop(engine::EventLoop::ClockKind::Real);
  SessionClaim claim = claimSession(folder, ":7", PanelRequest::Show);
  EXPECT_EQ(claim.outcome, Outcome::Running) << claim.message;
}

TEST_F(SingleInstanceTest, AnotherUsersLockOrSocketIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  for (const char* name : {"kelvanu-_7.lock", "kelvanu-_7.socket"}) {
    const fs::path file = folder / name;
    std::ofstream(file) << "";
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
    SessionClaim claim = claimSession(folder, ":7", PanelRequest::Show);
    EXPECT_EQ(claim.outcome, Outcome::Refused) << name;
    EXPECT_NE(claim.message.find(file.string() + ": owned by another user"), std::string::npos)
        << claim.message;
    fs::remove(file);
  }
}

TEST_F(SingleInstanceTest, OnlyAPrivateRuntimeFolderOfOursIsUsed) {
  struct Case {
    const char* name;
    fs::perms perms;
    bool ours;
    const char* why;  // null: usable
  };
  const bool root = geteuid() == 0;
  for (const auto& [name, perms, ours, why] : {
           Case{"private", fs::perms::owner_all, true, nullptr},
           Case{"open to the group", fs::perms::owner_all | fs::perms::group_exec, true,
                "it must be 0700"},
           Case{"another user's", fs::perms::owner_all, false, "owned by another user"},
       }) {
    if (!ours && !root) continue;
    fs::permissions(folder, perms);
    if (!ours) {
      ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    std::string reason;
    auto found = privateRuntimeFolder(reason);
    EXPECT_EQ(found.has_value(), why == nullptr) << name;
    if (why) {
      EXPECT_NE(reason.find(why), std::string::npos) << name << ": " << reason;
    }
    if (!ours) {
      ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
    }
  }
  setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
  std::string reason;
  EXPECT_FALSE(privateRuntimeFolder(reason));
  unsetenv("XDG_RUNTIME_DIR");
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace host

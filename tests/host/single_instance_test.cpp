// SPDX-License-Identifier: GPL-3.0-or-later
// One panel per session: the first claim runs the panel, a later one hands its request
// over, leftovers of a dead run are taken over, and another user's files are refused.
#include "host/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// Drives claimSession() and the server it returns within one process, a second thread playing the
// later start. The two sides depend on each other: the claiming thread waits for an answer, and
// the running side answers only while the test's thread runs the EventLoop. So the tests call
// serve() on the first claim, start the other thread, turn the loop until an atomic flag or
// counter says the claim is back, and join before reading the result. The remaining tests make a
// single claim against files prepared in the runtime folder, or check how the session's name and
// folder are found.
constexpr uid_t kOtherUser = 65534;  // nobody

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("kelvanu-runtime-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Sets 0700 explicitly, because the mode create_directories() leaves depends on the umask.
    fs::permissions(folder, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Claims the session from another thread while this one runs `loop`, as a later start
  // would from another process.
  SessionClaim claimElsewhere(engine::EventLoop& loop, PanelRequest request) {
    SessionClaim claim;
    // Only ends the loop below. The claim itself is read after join(), when the other thread can
    // no longer be writing it.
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
  // Set before any later claim is made, and `received` keeps the order of arrival for the
  // comparison with `sent`.
  first.server->serve([&](PanelRequest request) { received.push_back(request); });

  // Each request arrives as it was sent: a zoom given with a toggle as well as with a show.
  const std::vector<PanelRequest> sent{PanelRequest::Toggle, PanelRequest::Show, PanelRequest::Zoom,
                                       PanelRequest::ToggleZoom};
  for (PanelRequest request : sent)
    EXPECT_EQ(claimElsewhere(loop, request).outcome, Outcome::HandedOver);
  EXPECT_EQ(received, sent);
  // Exactly 0600: reading and writing for the owner, nothing for the group or others.
  EXPECT_EQ(fs::status(folder / "kelvanu-_7.socket").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another display is another session.
  SessionClaim other = claimSession(folder, ":8", PanelRequest::Show);
  // `first` still runs here, so this claim succeeds only because the display is part of the
  // session's identity.
  EXPECT_EQ(other.outcome, Outcome::Running) << other.message;

  // Once the first ends, the next claim runs the panel again.
  first.server.reset();
  // Destroying the server removes the socket file, so the next claim finds nobody to hand over to.
  EXPECT_FALSE(fs::exists(folder / "kelvanu-_7.socket"));
  EXPECT_EQ(claimSession(folder, ":7", PanelRequest::Show).outcome, Outcome::Running);
}

TEST_F(SingleInstanceTest, AReplacingStartWaitsForTheRunningOneToEndAndThenRunsThePanel) {
  engine::EventLoop loop(engine::EventLoop::ClockKind::Real);
  SessionClaim first = claimSession(folder, ":7", PanelRequest::Show);
  ASSERT_EQ(first.outcome, Outcome::Running) << first.message;
  std::vector<PanelRequest> received;
  first.server->serve([&](PanelRequest request) { received.push_back(request); });

  SessionClaim later;
  std::atomic<bool> done = false;
  // Replace differs from the other requests: the call does not return at the running program's
  // answer but goes on waiting until that program has given up the session.
  std::thread replacing([&] {
    later = claimSession(folder, ":7", PanelRequest::Replace);
    done = true;
  });
  // The running program ends once it has answered, a moment later, as a quitting one does.
  while (received.empty()) loop.runUntilIdle();
  // The request has arrived but `first.server` still exists. A claim that returned during this
  // pause would have taken the session from a program that is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "the replacing start did not wait for the running one to end";
  // This is the event the replacing thread waits for. The loop is turned again afterwards until
  // its claim is back.
  first.server.reset();
  while (!done) loop.runUntilIdle();
  replacing.join();
  EXPECT_EQ(received, (std::vector<PanelRequest>{PanelRequest::Replace}));
  ASSERT_EQ(later.outcome, Outcome::Running) << later.message;
  // The session is the new one's: a later start hands over to it.
  later.server->serve([](PanelRequest) {});
  // The server was obtained on the other thread, but serve() is called on this one, whose loop
  // then answers the third start.
  EXPECT_EQ(claimElsewhere(loop, PanelRequest::Show).outcome, Outcome::HandedOver);
}

// A connection to the running program's socket that sends `text` and then waits.
int connectIdle(const fs::path& socketPath, const std::string& text = "") {
  // The caller owns the descriptor and has to close it; -1 means that no connection was made.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path longer than sun_path is cut and still ends in a null byte, so connect() then fails or
  // reaches another name.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // Without MSG_NOSIGNAL, sending to a server that has already closed its end would raise SIGPIPE
  // and kill the whole test program.
  if (!text.empty()) (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  return fd;
}

TEST_F(SingleInstanceTest, IdleOrSlowClientsNeverKeepALaterStartOut) {
  engine::EventLoop loop(engine::EventLoop::ClockKind::Real);
  SessionClaim first = claimSession(folder, ":7", PanelRequest::Show);
  ASSERT_EQ(first.outcome, Outcome::Running) << first.message;
  int served = 0;
  first.server->serve([&](PanelRequest) { ++served; });
  // Far more idle clients than are served at once, and some that send half a request.
  std::vector<int> idle;
  // Ten of the forty, i = 0, 4, ... 36, send the unfinished "sho"; the other thirty send nothing.
  // The descriptors stay open until the end of the test, so the server cannot count on clients
  // leaving by themselves.
  for (int i = 0; i < 40; ++i) {
    idle.push_back(connectIdle(folder / "kelvanu-_7.socket", i % 4 == 0 ? "sho" : ""));
    ASSERT_GE(idle.back(), 0);
    // Turns the loop after each connection, so that the server can take it before the next one
    // queues up.
    loop.runUntilIdle();
  }
  EXPECT_EQ(claimElsewhere(loop, PanelRequest::Toggle).outcome, Outcome::HandedOver);
  // Only the whole request counts: none of the ten halves reached the callback.
  EXPECT_EQ(served, 1);

  // A client that does not send its request in time is dropped: it reads the end.
  const auto start = std::chrono::steady_clock::now();
  const int slow = connectIdle(folder / "kelvanu-_7.socket", "tog");
  char byte;
  // Starts at a value other than 0, so running out of the five seconds fails the check below.
  // recv() gives 0 only when the server has closed the connection.
  ssize_t got = 1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    loop.runUntilIdle();
    pollfd wait{slow, POLLIN, 0};
    // Waits at most 10 ms at a time, because the server's own time limit can only act while this
    // thread turns the loop.
    if (poll(&wait, 1, 10) == 1) {
      got = recv(slow, &byte, 1, 0);
      break;
    }
  }
  EXPECT_EQ(got, 0) << "the slow client was not dropped";
  close(slow);
  for (int fd : idle) close(fd);
}

TEST_F(SingleInstanceTest, ManyStartsAtOnceAllHandOver) {
  engine::EventLoop loop(engine::EventLoop::ClockKind::Real);
  SessionClaim first = claimSession(folder, ":7", PanelRequest::Show);
  ASSERT_EQ(first.outcome, Outcome::Running) << first.message;
  std::atomic<int> served = 0;
  first.server->serve([&](PanelRequest) { ++served; });
  constexpr int kStarts = 50;
  // Sized before the threads start: each writes its own element, and the vector never reallocates
  // under them.
  std::vector<SessionClaim> claims(kStarts);
  std::atomic<int> done = 0;
  std::vector<std::thread> starts;
  for (int i = 0; i < kStarts; ++i)
    starts.emplace_back([&, i] {
      // `i` is captured by value, as the loop variable has moved on by the time a thread runs. The
      // counter is raised after the result is stored.
      claims[i] = claimSession(folder, ":7", PanelRequest::Show);
      ++done;
    });
  while (done < kStarts) loop.runUntilIdle();
  for (auto& start : starts) start.join();
  for (const SessionClaim& claim : claims)
    EXPECT_EQ(claim.outcome, Outcome::HandedOver) << claim.message;
  // Equal counts show that no start was told "handed over" without its request being delivered,
  // and that none was delivered twice.
  EXPECT_EQ(served, kStarts);
}

TEST_F(SingleInstanceTest, OneDisplayIsOneSessionHoweverItIsSpelt) {
  struct Case {
    const char* display;
    const char* session;
  };
  for (const auto& [display, session] : {
           // The screen number after the dot is dropped, so ":7.1" and ":7" are one session, and
           // "unix:7" is the local display 7. A host name is kept: "localhost:10.0" becomes
           // "localhost:10", not ":10".
           Case{":7", ":7"},
           Case{":7.0", ":7"},
           Case{":7.1", ":7"},
           Case{"unix:7", ":7"},
           Case{"unix:7.0", ":7"},
           Case{"otherhost:7.0", "otherhost:7"},
           Case{"localhost:10.0", "localhost:10"},
       }) {
    setenv("DISPLAY", display, 1);
    EXPECT_EQ(sessionName(), session) << display;
  }
  unsetenv("DISPLAY");
}

TEST_F(SingleInstanceTest, ARuntimeFolderTooLongForASocketAddressStillKeepsOnePanel) {
  // sockaddr_un holds 108 bytes; this folder alone is longer.
  fs::path deep = folder;
  while (deep.string().size() < 150) deep /= "a-folder-with-a-long-name";
  // The folder's name grows by 26 characters a turn until it passes 150, while each single
  // component stays well within a file name's limit. Only the whole path is too long.
  fs::create_directories(deep);
  fs::permissions(deep, fs::perms::owner_all);
  engine::EventLoop loop(engine::EventLoop::ClockKind::Real);
  SessionClaim first = claimSession(deep, ":7", PanelRequest::Show);
  ASSERT_EQ(first.outcome, Outcome::Running) << first.message;
  int served = 0;
  first.server->serve([&](PanelRequest) { ++served; });
  // The socket keeps its usual name in the deep folder, so a later start looks for it in the same
  // place.
  EXPECT_TRUE(fs::exists(deep / "kelvanu-_7.socket"));

  SessionClaim later;
  std::atomic<bool> done = false;
  std::thread other([&] {
    later = claimSession(deep, ":7", PanelRequest::Toggle);
    done = true;
  });
  while (!done) loop.runUntilIdle();
  other.join();
  EXPECT_EQ(later.outcome, Outcome::HandedOver) << later.message;
  EXPECT_EQ(served, 1);
}

TEST_F(SingleInstanceTest, ASessionNameNoSocketAddressHoldsRunsUnsharedWithOneLine) {
  // Even through the folder's descriptor, a socket name this long fits no address.
  const std::string display(200, 'd');
  SessionClaim claim = claimSession(folder, display, PanelRequest::Show);
  // Unshared, not Refused: nothing is wrong with the folder or its files, there is just no way to
  // share the session.
  EXPECT_EQ(claim.outcome, Outcome::Unshared);
  EXPECT_NE(claim.message.find("path too long for a socket"), std::string::npos) << claim.message;
  EXPECT_EQ(claim.message.find('\n'), std::string::npos);
  // "kelvanu-", 200 letters and ".lock" make 213 bytes, a valid file name, so the lock could have
  // been created. Its absence shows that the claim leaves nothing behind.
  EXPECT_FALSE(fs::exists(folder / ("kelvanu-" + display + ".lock")));
}

TEST_F(SingleInstanceTest, AFileOfTheWrongKindIsNamedForWhatItIs) {
  struct Case {
    const char* name;
    bool fifo;  // else a folder
    const char* said;
  };
  for (const auto& [name, fifo, said] : {
           Case{"kelvanu-_7.lock", true, "a named pipe (FIFO) is there, not Kelvanu's lock file"},
           Case{"kelvanu-_7.lock", false, "a folder is there, not Kelvanu's lock file"},
           Case{"kelvanu-_7.socket", false, "a folder is there, not Kelvanu's socket"},
           Case{"kelvanu-_7.socket", true, "a named pipe (FIFO) is there, not Kelvanu's socket"},
       }) {
    const fs::path file = folder / name;
    if (fifo) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      fs::create_directory(file);
    }
    SessionClaim claim = claimSession(folder, ":7", PanelRequest::Show);
    EXPECT_EQ(claim.outcome, Outcome::Refused) << name;
    EXPECT_NE(claim.message.find(file.string() + ": " + said), std::string::npos) << claim.message;
    EXPECT_EQ(claim.message.find('\n'), std::string::npos);
    fs::remove_all(file);
    // A claim refused over its socket may already have made the lock file. Removing it gives the
    // next case an untouched folder, and fs::remove() accepts a file that is not there.
    fs::remove(folder / "kelvanu-_7.lock");
  }
}

TEST_F(SingleInstanceTest, TheLeftoversOfADeadRunAreTakenOver) {
  // A socket nobody listens on and a lock nobody holds, as a killed program leaves them.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / "kelvanu-_7.socket").string();
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // bind() creates the socket file and close() does not remove it. Without a listen() call, a
  // connection to it is refused.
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
    // Done after writing the file, so the claim meets an ordinary file whose only peculiarity is
    // its owner.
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
    // Giving the folder away needs root; the other two cases run for any user.
    if (!ours && !root) continue;
    fs::permissions(folder, perms);
    if (!ours) {
      ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    auto found = privateRuntimeFolder();
    EXPECT_EQ(found.ok(), why == nullptr) << name;
    if (why) {
      EXPECT_NE(found.error().find(why), std::string::npos) << name << ": " << found.error();
    }
    if (!ours) {
      // Takes the folder back at once, as the checks that follow and TearDown() expect it to
      // belong to this user.
      ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
    }
  }
  setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
  EXPECT_FALSE(privateRuntimeFolder());
  unsetenv("XDG_RUNTIME_DIR");
  // Without root the last case run leaves the folder at 0710, so its mode is put back.
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace host

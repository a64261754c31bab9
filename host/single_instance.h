// SPDX-License-Identifier: GPL-3.0-or-later
// One panel per user session. The first program of a session takes a lock in the
// user's private runtime folder and listens on a socket beside it; a later start finds
// the lock taken, hands its request to the running program over the socket and ends.
//
// The lock is an flock on a file, which the kernel lets go when its holder dies, so the
// files a killed program left behind never stop the next start: the lock is free again
// and the old socket is replaced. A lock or socket that another user owns is refused.
// The session is the display: programs on two X displays of the same user are two
// sessions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/run_loop.h"

namespace host {

// Zoom: show the panel at the zoom just kept in the state folder. ToggleZoom: take the
// zoom just kept, then toggle as Toggle does.
// Replace: the running program ends and the later start takes the session. KDE Plasma's
// KWin gives its input method only to the keyboard it starts itself, so that one takes
// over from a panel started by hand.
enum class PanelRequest { Show, Toggle, Zoom, ToggleZoom, Replace };

// The running program's end of the socket. It answers each request once the handler has
// run, and removes the socket when destroyed.
class InstanceServer {
 public:
  InstanceServer(int lockFd, int listenFd, std::filesystem::path socketPath);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts answering on the run loop.
  void serve(std::function<void(PanelRequest)> handler);

 private:
  void acceptClients();
  void readClient(int fd);
  void dropClient(int fd);

  int lockFd_;
  int listenFd_;
  std::filesystem::path socketPath_;
  std::function<void(PanelRequest)> handler_;
  platform::RunLoop::Id listenWatch_ = 0;
  struct Client {
    int fd;
    platform::RunLoop::Id watch;
    platform::RunLoop::Id timeout;
    std::string received;
  };
  std::vector<Client> clients_;
};

struct SessionClaim {
  enum class Outcome {
    // This program is the session's panel; `server` serves the later starts.
    Running,
    // The running program took the request; this one ends with status 0.
    HandedOver,
    // Something is wrong with the files (another user's, or no answer): `message` says
    // what, and the program ends with status 1.
    Refused,
    // The session cannot be shared from this folder (no socket address reaches it):
    // `message` says why, and the program runs a panel of its own, as without a runtime
    // folder.
    Unshared,
  };
  Outcome outcome = Outcome::Refused;
  std::unique_ptr<InstanceServer> server{};
  std::string message{};
};

// Claims the session named `session` in `folder` (a private runtime folder), or hands
// `request` to the program that holds it. With Replace it waits, once the holder has
// taken the request, for the session to be free, and then runs the panel.
SessionClaim claimSession(const std::filesystem::path& folder, const std::string& session,
                          PanelRequest request);

// The session's name from the environment: the display the program will draw on.
std::string sessionName();

}  // namespace host

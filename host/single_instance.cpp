// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kShowLine[] = "show\n";
constexpr char kToggleLine[] = "toggle\n";
constexpr char kZoomLine[] = "zoom\n";
constexpr char kAnswerLine[] = "ok\n";
// A request is one short line; a client that sends more is not one of ours.
constexpr std::size_t kMaxRequest = 32;
constexpr std::size_t kMaxClients = 8;
// How long a later start waits for the running program to listen and answer.
constexpr auto kAnswerTimeout = 3s;

std::string reason() {
  return std::strerror(errno);
}

// `name` with every byte but letters, digits, '.', '-' and '_' made '_'.
std::string fileNamePart(std::string name) {
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return name;
}

bool fillAddress(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Whether `path` is absent or ours; `message` says whose it is otherwise.
bool absentOrOurs(const fs::path& path, std::string& message) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (info.st_uid == geteuid()) return true;
  message = path.string() + ": owned by another user; refusing to use it";
  return false;
}

enum class Handover { Done, NobodyListens, Failed };

Handover handOver(const fs::path& socketPath, PanelRequest request, std::string& message) {
  sockaddr_un address;
  if (!fillAddress(socketPath, address)) {
    message = socketPath.string() + ": path too long for a socket";
    return Handover::Failed;
  }
  if (!absentOrOurs(socketPath, message)) return Handover::Failed;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    message = "socket: " + reason();
    return Handover::Failed;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return Handover::NobodyListens;
  }
  const char* line = request == PanelRequest::Toggle ? kToggleLine
                     : request == PanelRequest::Zoom ? kZoomLine
                                                     : kShowLine;
  const std::size_t length = std::strlen(line);
  if (send(fd, line, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
    close(fd);
    return Handover::NobodyListens;
  }
  pollfd wait{fd, POLLIN, 0};
  char answer[8] = {};
  ssize_t got = 0;
  if (poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kAnswerTimeout).count())) == 1)
    got = recv(fd, answer, sizeof answer - 1, 0);
  close(fd);
  if (got > 0 && std::string_view(answer, got) == kAnswerLine) return Handover::Done;
  message = socketPath.string() + ": the running Kelvanu did not answer";
  return Handover::Failed;
}

}  // namespace

std::string sessionName() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(variable); value && *value) return value;
  return "default";
}

SessionClaim claimSession(const fs::path& folder, const std::string& session,
                          PanelRequest request) {
  const std::string base = "kelvanu-" + fileNamePart(session);
  const fs::path lockPath = folder / (base + ".lock");
  const fs::path socketPath = folder / (base + ".socket");
  SessionClaim claim;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;

  while (true) {
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) {
      claim.message = lockPath.string() + ": " + reason();
      return claim;
    }
    struct stat info {};
    if (fstat(lockFd, &info) != 0 || info.st_uid != geteuid() || !S_ISREG(info.st_mode)) {
      close(lockFd);
      claim.message = lockPath.string() + ": owned by another user; refusing to use it";
      return claim;
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      // The session is ours. A socket left there belongs to a program that is gone.
      if (!absentOrOurs(socketPath, claim.message)) {
        close(lockFd);
        return claim;
      }
      unlink(socketPath.c_str());
      sockaddr_un address;
      int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (!fillAddress(socketPath, address) || listenFd < 0 ||
          bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          chmod(socketPath.c_str(), 0600) != 0 || listen(listenFd, 8) != 0) {
        claim.message = socketPath.string() + ": " + reason();
        if (listenFd >= 0) close(listenFd);
        close(lockFd);
        return claim;
      }
      claim.outcome = SessionClaim::Outcome::Running;
      claim.server = std::make_unique<InstanceServer>(lockFd, listenFd, socketPath);
      return claim;
    }
    close(lockFd);
    if (errno != EWOULDBLOCK) {
      claim.message = lockPath.string() + ": " + reason();
      return claim;
    }
    switch (handOver(socketPath, request, claim.message)) {
      case Handover::Done:
        claim.outcome = SessionClaim::Outcome::HandedOver;
        return claim;
      case Handover::Failed:
        return claim;
      case Handover::NobodyListens:
        // The holder of the lock is starting and not listening yet, or ending: try the
        // lock again in a moment.
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      claim.message = socketPath.string() + ": the running Kelvanu did not answer";
      return claim;
    }
    std::this_thread::sleep_for(20ms);
  }
}

InstanceServer::InstanceServer(int lockFd, int listenFd, fs::path socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}

InstanceServer::~InstanceServer() {
  const bool loop = platform::hasRunLoop();
  if (listenWatch_ != 0 && loop) platform::runLoop().unwatch(listenWatch_);
  for (Client& client : clients_) {
    if (loop) platform::runLoop().unwatch(client.watch);
    close(client.fd);
  }
  // The socket goes first, while the lock still keeps another start from making its own.
  unlink(socketPath_.c_str());
  close(listenFd_);
  close(lockFd_);
}

void InstanceServer::serve(std::function<void(PanelRequest)> handler) {
  handler_ = std::move(handler);
  listenWatch_ = platform::runLoop().watchReadable(listenFd_, [this] { acceptClients(); });
}

void InstanceServer::acceptClients() {
  while (true) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Only the user's own programs may show or hide the panel.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid() ||
        clients_.size() >= kMaxClients) {
      close(fd);
      continue;
    }
    auto watch = platform::runLoop().watchReadable(fd, [this, fd] { readClient(fd); });
    clients_.push_back({fd, watch, {}});
  }
}

void InstanceServer::readClient(int fd) {
  auto client =
      std::find_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.fd == fd; });
  if (client == clients_.end()) return;
  char buffer[kMaxRequest];
  ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) return dropClient(fd);
  client->received.append(buffer, static_cast<std::size_t>(got));
  if (client->received.find('\n') == std::string::npos) {
    if (client->received.size() >= kMaxRequest) dropClient(fd);
    return;
  }
  std::optional<PanelRequest> request;
  if (client->received == kShowLine) request = PanelRequest::Show;
  if (client->received == kToggleLine) request = PanelRequest::Toggle;
  if (client->received == kZoomLine) request = PanelRequest::Zoom;
  if (request && handler_) {
    handler_(*request);
    (void)send(fd, kAnswerLine, std::strlen(kAnswerLine), MSG_NOSIGNAL);
  }
  dropClient(fd);
}

void InstanceServer::dropClient(int fd) {
  auto client =
      std::find_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.fd == fd; });
  if (client == clients_.end()) return;
  platform::runLoop().unwatch(client->watch);
  close(client->fd);
  clients_.erase(client);
}

}  // namespace host

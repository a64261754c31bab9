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

#include "platform/translation.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::fillIn;

constexpr char kShowLine[] = "show\n";
constexpr char kToggleLine[] = "toggle\n";
constexpr char kZoomLine[] = "zoom\n";
constexpr char kToggleZoomLine[] = "toggle zoom\n";
constexpr char kReplaceLine[] = "replace\n";
constexpr char kAnswerLine[] = "ok\n";
// A request is one short line; a client that sends more is not one of ours.
constexpr std::size_t kMaxRequest = 32;
// Clients served at once. A new one beyond that drops the oldest, which has had the most
// time to say what it wants; so no number of idle clients keeps a later start out.
constexpr std::size_t kMaxClients = 32;
// How long a client may take to send its whole request once connected.
constexpr auto kRequestTimeout = 1s;
// How long a later start waits for the running program to listen and answer. A program
// that is starting answers once its run loop runs, which takes longer on a loaded machine.
constexpr auto kAnswerTimeout = 10s;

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

// The socket's address: its path, or, when that is longer than an address holds, the
// same file reached through the folder's descriptor (/proc/self/fd/N/name), which is short
// whatever the folder's path.
bool fillAddress(const fs::path& path, int folderFd, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof address.sun_path && folderFd >= 0)
    text = "/proc/self/fd/" + std::to_string(folderFd) + "/" + path.filename().string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// What a file of the wrong kind is, for a message.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return _("a folder");
  if (S_ISFIFO(mode)) return _("a named pipe (FIFO)");
  if (S_ISLNK(mode)) return _("a symbolic link");
  if (S_ISSOCK(mode)) return _("a socket");
  if (S_ISREG(mode)) return _("a regular file");
  return _("a device or other special file");
}

// Whether `path` is absent, or ours and of the type `type` (S_IFREG, S_IFSOCK); `message`
// says what is there otherwise.
bool absentOrOurs(const fs::path& path, mode_t type, std::string& message) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    message = path.string() + ": " + reason();
    return false;
  }
  if (info.st_uid != geteuid()) {
    message = path.string() + ": " + _("owned by another user; refusing to use it");
    return false;
  }
  if ((info.st_mode & S_IFMT) != type) {
    message = path.string() + ": " +
              fillIn(type == S_IFSOCK ? _("%s is there, not Kelvanu's socket; remove it")
                                      : _("%s is there, not Kelvanu's lock file; remove it"),
                     {kindOf(info.st_mode)});
    return false;
  }
  return true;
}

enum class Handover { Done, NobodyListens, Failed };

Handover handOver(const fs::path& socketPath, int folderFd, PanelRequest request,
                  std::chrono::steady_clock::time_point deadline, std::string& message) {
  sockaddr_un address;
  if (!fillAddress(socketPath, folderFd, address)) {
    message = socketPath.string() + ": " + _("path too long for a socket");
    return Handover::Failed;
  }
  if (!absentOrOurs(socketPath, S_IFSOCK, message)) return Handover::Failed;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    message = "socket: " + reason();
    return Handover::Failed;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return Handover::NobodyListens;
  }
  const char* line = request == PanelRequest::Toggle       ? kToggleLine
                     : request == PanelRequest::Zoom       ? kZoomLine
                     : request == PanelRequest::ToggleZoom ? kToggleZoomLine
                     : request == PanelRequest::Replace    ? kReplaceLine
                                                           : kShowLine;
  const std::size_t length = std::strlen(line);
  if (send(fd, line, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
    close(fd);
    return Handover::NobodyListens;
  }
  std::string answer;
  while (answer.size() < sizeof kAnswerLine) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) break;
    char buffer[8];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.find('\n') != std::string::npos) break;
  }
  close(fd);
  if (answer == kAnswerLine) return Handover::Done;
  // Closed without an answer: a program that is ending, or that had too many clients at
  // once; the next try finds the one that runs.
  if (std::chrono::steady_clock::now() < deadline) return Handover::NobodyListens;
  message = socketPath.string() + ": " + _("the running Kelvanu did not answer");
  return Handover::Failed;
}

// The local X display ":N", "unix:N" and ":N.S" are one display, whatever screen S; a
// display on another host keeps its host.
std::string displayName(std::string display) {
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  if (auto dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  if (host == "unix") host.clear();
  return host + ":" + number;
}

}  // namespace

std::string sessionName() {
  if (const char* value = std::getenv("DISPLAY"); value && *value) return displayName(value);
  if (const char* value = std::getenv("WAYLAND_DISPLAY"); value && *value) {
    // A relative name is a socket in the runtime folder.
    std::string name = value;
    const std::string prefix =
        std::string(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "") + "/";
    if (prefix.size() > 1 && name.starts_with(prefix)) name = name.substr(prefix.size());
    return name;
  }
  return "default";
}

SessionClaim claimSession(const fs::path& folder, const std::string& session,
                          PanelRequest request) {
  const std::string base = "kelvanu-" + fileNamePart(session);
  const fs::path lockPath = folder / (base + ".lock");
  const fs::path socketPath = folder / (base + ".socket");
  SessionClaim claim;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  // Held while the claim runs, for socket paths too long for an address.
  struct Folder {
    int fd;
    ~Folder() {
      if (fd >= 0) close(fd);
    }
  } folderFd{open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  // The holder took a Replace: only the lock is waited for from then on.
  bool replaced = false;

  {
    sockaddr_un address;
    if (!fillAddress(socketPath, folderFd.fd, address)) {
      claim.outcome = SessionClaim::Outcome::Unshared;
      claim.message = socketPath.string() + ": " + _("path too long for a socket");
      return claim;
    }
  }

  while (true) {
    if (!absentOrOurs(lockPath, S_IFREG, claim.message)) return claim;
    int lockFd =
        open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (lockFd < 0) {
      claim.message = lockPath.string() + ": " + reason();
      return claim;
    }
    struct stat info {};
    if (fstat(lockFd, &info) != 0 || info.st_uid != geteuid() || !S_ISREG(info.st_mode)) {
      close(lockFd);
      // Replaced between the look and the opening: say what is there now.
      if (absentOrOurs(lockPath, S_IFREG, claim.message))
        claim.message = lockPath.string() + ": " + _("owned by another user; refusing to use it");
      return claim;
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      // The session is ours. A socket left there belongs to a program that is gone.
      if (!absentOrOurs(socketPath, S_IFSOCK, claim.message)) {
        close(lockFd);
        return claim;
      }
      unlink(socketPath.c_str());
      sockaddr_un address;
      if (!fillAddress(socketPath, folderFd.fd, address)) {
        claim.message = socketPath.string() + ": " + _("path too long for a socket");
        close(lockFd);
        return claim;
      }
      int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (listenFd < 0 ||
          bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          chmod(socketPath.c_str(), 0600) != 0 || listen(listenFd, SOMAXCONN) != 0) {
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
    if (!replaced) {
      switch (handOver(socketPath, folderFd.fd, request, deadline, claim.message)) {
        case Handover::Done:
          if (request == PanelRequest::Replace) {
            // The holder is ending: the lock is free once it has.
            replaced = true;
            break;
          }
          claim.outcome = SessionClaim::Outcome::HandedOver;
          return claim;
        case Handover::Failed:
          return claim;
        case Handover::NobodyListens:
          // The holder of the lock is starting and not listening yet, or ending: try the
          // lock again in a moment.
          break;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      claim.message = socketPath.string() + ": " +
                      (replaced ? _("the running Kelvanu did not end when asked to")
                                : _("the running Kelvanu did not answer"));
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
    if (loop) platform::runLoop().cancelTimer(client.timeout);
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
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
      close(fd);
      continue;
    }
    if (clients_.size() >= kMaxClients) dropClient(clients_.front().fd);
    auto watch = platform::runLoop().watchReadable(fd, [this, fd] { readClient(fd); });
    auto timeout = platform::runLoop().addTimer(kRequestTimeout, [this, fd] { dropClient(fd); });
    clients_.push_back({fd, watch, timeout, {}});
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
  if (client->received == kToggleZoomLine) request = PanelRequest::ToggleZoom;
  if (client->received == kReplaceLine) request = PanelRequest::Replace;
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
  platform::runLoop().cancelTimer(client->timeout);
  close(client->fd);
  clients_.erase(client);
}

}  // namespace host

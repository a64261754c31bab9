// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Reads the file in 4096-byte chunks until its end, retrying calls that a signal interrupted.
std::optional<std::string> readFileBytes(const std::string& path, std::size_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // End of file, a read error and too many bytes share one close; only end of file returns the
    // bytes. Exactly `limit` bytes still pass.
    if (got <= 0 || bytes.size() + static_cast<std::size_t>(got) > limit) {
      ::close(fd);
      if (got == 0) return bytes;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/translation.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::strerror(error);
}

// A path for the Exec key: quoted, with the characters the entry format reserves escaped.
std::string execArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<fs::path> xdgFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return fs::path(value);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / fallback;
  return std::nullopt;
}

std::optional<fs::path> privateRuntimeFolder(std::string& why) {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') {
    why = _("XDG_RUNTIME_DIR is not set to a folder");
    return std::nullopt;
  }
  struct stat info {};
  if (lstat(value, &info) != 0) {
    why = std::string(value) + ": " + reason(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = std::string(value) + ": " + _("not a folder");
  } else if (info.st_uid != geteuid()) {
    why = std::string(value) + ": " + _("owned by another user");
  } else if ((info.st_mode & 077) != 0) {
    why = std::string(value) + ": " + _("others may enter it (it must be 0700)");
  } else {
    return fs::path(value);
  }
  return std::nullopt;
}

platform::Status writeFileAtomically(const fs::path& file, const std::string& contents,
                                     unsigned mode) {
  const fs::path folder = file.parent_path();
  std::error_code error;
  // A folder made here is the user's alone; one that exists keeps its permissions.
  if (fs::create_directories(folder, error)) ::chmod(folder.c_str(), 0700);
  if (error) return platform::Status::failure(folder.string() + ": " + error.message());

  std::string hidden = ".";
  hidden += file.filename().string();
  hidden += ".XXXXXX";
  std::string temporary = (folder / hidden).string();
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return platform::Status::failure(folder.string() + ": " + reason(errno));
  bool written = true;
  for (std::size_t done = 0; done < contents.size();) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  int saved = errno;
  if (written && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) written = false;
  if (written && ::fsync(fd) != 0) written = false;
  if (!written) saved = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (written && ::rename(temporary.c_str(), file.c_str()) != 0) {
    written = false;
    saved = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return platform::Status::failure(file.string() + ": " + reason(saved));
  }
  return platform::Status::success();
}

std::optional<fs::path> autostartEntryPath() {
  auto config = xdgFolder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  return *config / "autostart" / "org.kelvanu.Kelvanu.desktop";
}

std::string autostartEntry(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kelvanu\n"
         "Comment=On-screen keyboard for the letters of Senegalese languages\n"
         "Exec=" +
         execArgument(program.string()) +
         "\n"
         "Icon=org.kelvanu.Kelvanu\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

platform::Status setAutostart(bool on, const fs::path& program) {
  auto entry = autostartEntryPath();
  if (!entry) return platform::Status::failure(_("neither XDG_CONFIG_HOME nor HOME is set"));
  if (on) return writeFileAtomically(*entry, autostartEntry(program));
  if (::unlink(entry->c_str()) != 0 && errno != ENOENT)
    return platform::Status::failure(entry->string() + ": " + reason(errno));
  return platform::Status::success();
}

}  // namespace host

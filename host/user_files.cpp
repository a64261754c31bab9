// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/command_line.h"
#include "platform/translation.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::strerror(error);
}

// Whether `text` is well-formed UTF-8 (a desktop entry is UTF-8 throughout).
bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> execArgument(const std::string& path) {
  if (!isUtf8(path)) return std::nullopt;
  // Two layers, as freedesktop.org's Desktop Entry format has them: inside the double quotes of
  // an argument, '"', '`', '$' and '\' take a backslash; then the key's value, a string,
  // writes each backslash as two and a newline, tab or carriage return as \n, \t, \r. So
  // a backslash of the path is four in the file.
  std::string out = "\"";
  for (char c : path) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += "\\\\";
        out += c;
        break;
      case '\\':
        out += "\\\\\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        out += "%%";
        break;
      default:
        // No other control character can be written in an entry.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        out += c;
    }
  }
  return out + "\"";
}

namespace {}  // namespace

std::optional<fs::path> xdgFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return fs::path(value);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / fallback;
  return std::nullopt;
}

platform::Result<fs::path> privateRuntimeFolder() {
  using Found = platform::Result<fs::path>;
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return Found::failure(_("XDG_RUNTIME_DIR is not set to a folder"));
  struct stat info {};
  if (lstat(value, &info) != 0) return Found::failure(std::string(value) + ": " + reason(errno));
  if (!S_ISDIR(info.st_mode)) return Found::failure(std::string(value) + ": " + _("not a folder"));
  if (info.st_uid != geteuid())
    return Found::failure(std::string(value) + ": " + _("owned by another user"));
  if ((info.st_mode & 077) != 0)
    return Found::failure(std::string(value) + ": " + _("others may enter it (it must be 0700)"));
  return fs::path(value);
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

std::optional<std::string> autostartEntry(const fs::path& program) {
  const auto exec = execArgument(program.string());
  if (!exec) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kelvanu\n"
         "Comment=On-screen keyboard for the letters of Senegalese languages\n"
         "Exec=" +
         *exec +
         "\n"
         "Icon=org.kelvanu.Kelvanu\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

platform::Status setAutostart(bool on, const fs::path& program) {
  auto entry = autostartEntryPath();
  if (!entry) return platform::Status::failure(_("neither XDG_CONFIG_HOME nor HOME is set"));
  if (on) {
    const auto text = autostartEntry(program);
    if (!text)
      return platform::Status::failure(
          printable(program.string()) + ": " +
          _("a program path with control characters or bytes that are not UTF-8 cannot be "
            "written into a desktop entry"));
    return writeFileAtomically(*entry, *text);
  }
  if (::unlink(entry->c_str()) != 0 && errno != ENOENT)
    return platform::Status::failure(entry->string() + ": " + reason(errno));
  return platform::Status::success();
}

}  // namespace host

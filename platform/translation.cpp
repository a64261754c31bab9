// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/translation.h"

#include <libintl.h>

#include <clocale>

namespace platform {
namespace {

bool started = false;

}  // namespace

void startTranslations(const std::filesystem::path& localeFolder) {
  // Only the messages and the character set follow the user's locale: numbers keep the C
  // form everywhere the program reads or writes them.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(kTextDomain, localeFolder.c_str());
  started = true;
}

std::filesystem::path localeFolderBeside(const std::filesystem::path& programFolder) {
  return programFolder.parent_path() / "share" / "locale";
}

const char* translate(const char* message) {
  if (!started || message == nullptr || *message == '\0') return message;
  return dgettext(kTextDomain, message);
}

std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> pieces) {
  std::string out;
  auto next = pieces.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (pattern[i + 1] == 's') {
        if (next != pieces.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace platform

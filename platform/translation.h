// SPDX-License-Identifier: GPL-3.0-or-later
// Messages in the user's language, through gettext. What the program writes for people to
// read (its help, its usage line, every message on standard error) is marked with `_()`
// and looked up in the catalogue of the language that LANGUAGE, LC_ALL, LC_MESSAGES or
// LANG asks for; a message with no translation stays in English.
//
// Any layer may use it: it needs nothing but the C library. Include it from .cpp files
// only, since `_` is a macro. A message that is built from pieces is marked whole, with
// `%s` where each piece goes, and filled in with `fillIn`, so that a translator sees the
// sentence and can move its words around the pieces.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The text domain: the catalogues are <locale folder>/<language>/LC_MESSAGES/kelvanu.mo.
inline constexpr char kTextDomain[] = "kelvanu";

// Reads the user's language from the environment and looks for the catalogues in
// `localeFolder`. Until it is called (the tests, the UI library on its own) every message
// stays in English.
void startTranslations(const std::filesystem::path& localeFolder);
// The locale folder beside a program in `programFolder`, in a build tree and an installed
// tree alike: <programFolder>/../share/locale.
std::filesystem::path localeFolderBeside(const std::filesystem::path& programFolder);

// `message` in the user's language, or `message` itself.
const char* translate(const char* message);

// `pattern` with each "%s" replaced by the next of `pieces`, in order; "%%" is one '%'.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> pieces);

}  // namespace platform

#define _(message) ::platform::translate(message)
// Marks a message for the catalogue where it is defined, to be translated where it is used.
#define N_(message) message

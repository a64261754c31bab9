// SPDX-License-Identifier: GPL-3.0-or-later
// The files Kelvanu keeps for its user, in the XDG base folders: the login-start entry
// (in the config folder), the panel's place (in the state folder), and the folder for the
// running program's lock and socket (the runtime folder). Also the one way these files
// are written: a temporary file in the same folder renamed over the old one, so that a
// reader sees either the old file or the new one, never half of one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/status.h"

namespace host {

// An XDG base folder from `variable`, or `home`/`fallback` when it is unset, empty or
// not absolute (the XDG rule). nullopt when neither it nor HOME is usable.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* fallback);

// $XDG_RUNTIME_DIR when it is a folder of ours that only we can enter (0700); otherwise
// why not.
platform::Result<std::filesystem::path> privateRuntimeFolder();

// Writes `contents` to `file` atomically, making its folder (0700) when missing. The
// failure names the file or folder and the reason.
platform::Status writeFileAtomically(const std::filesystem::path& file, const std::string& contents,
                                     unsigned mode = 0644);

// The login-start entry: $XDG_CONFIG_HOME/autostart/org.kelvanu.Kelvanu.desktop.
std::optional<std::filesystem::path> autostartEntryPath();
// The entry's text, starting `program` (an absolute path); nullopt when the path cannot be
// written in an entry (control characters other than newline, tab and carriage return, or
// bytes that are not UTF-8).
std::optional<std::string> autostartEntry(const std::filesystem::path& program);
// `path` as one argument of an entry's Exec key, quoted and escaped as freedesktop.org's
// Desktop Entry format asks; nullopt as above.
std::optional<std::string> execArgument(const std::string& path);
// Writes the entry (on) or removes it (off; no entry is no fault).
platform::Status setAutostart(bool on, const std::filesystem::path& program);

}  // namespace host

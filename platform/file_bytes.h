// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a small file whole, with plain system calls.
//
// The program reads a few small files at start (the bundle's, the panel's place and zoom).
// iostreams would do it too, but their first use sets up the C++ runtime's locales, which
// alone brings about half a megabyte of the runtime's pages into memory: more than the rest
// of the start needs of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The bytes of the file at `path`, at most `limit` of them; nullopt when it cannot be opened
// or read, or holds more than `limit` bytes.
std::optional<std::string> readFileBytes(const std::string& path, std::size_t limit);

}  // namespace platform

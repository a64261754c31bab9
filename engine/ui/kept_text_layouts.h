// SPDX-License-Identifier: GPL-3.0-or-later
// The laid-out text kept across starts: its file format, and the check that it still holds.
//
// The file holds every paragraph laid out so far (what it was laid out from, and its
// glyphs), the fonts they name, and what the font lookup depended on when it was written:
// the program's version, the environment fontconfig reads, and the modification time and
// size of each file and folder the lookup read (fontconfig's configuration files and font
// folders, the font files used, the user's configuration places even when absent). The
// file is outside input: decoding checks every size and index and never trusts a count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/text_shaper.h"

namespace engine {

// A file or folder as the lookup saw it.
struct FileStamp {
  std::string path;
  bool exists = false;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::int64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `path` now, through symbolic links (a font folder is often a link, and what
// matters is what it leads to).
FileStamp stampOf(const std::string& path);

struct KeptTextLayouts {
  struct Variable {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const Variable&, const Variable&) = default;
  };
  struct Entry {
    TextLayoutRequest request;
    KeptParagraph paragraph;  // its runs name `fonts` by index
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::string version;
  std::vector<Variable> environment;
  std::vector<FileStamp> stamps;
  std::vector<KeptFont> fonts;
  std::vector<Entry> entries;
  friend bool operator==(const KeptTextLayouts&, const KeptTextLayouts&) = default;
};

// The largest file read; a bigger one is not decoded.
inline constexpr std::size_t kKeptTextLayoutsMaxBytes = 4 << 20;

// The file ends with a check sum of every byte before it (64-bit FNV-1a, little-endian),
// so that a file damaged anywhere, even in a glyph's place, is refused whole.
std::string encodeKeptTextLayouts(const KeptTextLayouts& kept);
// `body` with its check sum after it.
std::string withKeptTextLayoutsCheckSum(std::string body);
// nullopt for bytes that are not a whole, well-formed file of this format: truncated,
// with bytes left over, a wrong check sum, a size or count beyond what is left, a font
// index out of range, a number that is not finite, a value out of its range.
std::optional<KeptTextLayouts> decodeKeptTextLayouts(std::span<const std::uint8_t> bytes);

// The environment fontconfig reads, as it is now.
std::vector<KeptTextLayouts::Variable> fontLookupEnvironment();
// The user's configuration places fontconfig reads when they exist (from the
// environment), so that one created later is seen.
std::vector<std::string> userFontLookupPlaces();
// Whether `kept` was written by this `version` under the environment as it is now, and
// every file and folder it depended on is unchanged.
bool keptTextLayoutsHold(const KeptTextLayouts& kept, std::string_view version);

}  // namespace engine

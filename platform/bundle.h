// SPDX-License-Identifier: GPL-3.0-or-later
// The program's bundle: the folder that holds the program's property list, interface file
// and UI library, and the property list's entries.
//
// The bundle is the folder of the running program when that folder holds the property
// list (a build tree), otherwise <program folder>/../lib/kelvanu (an installed tree).
// Resource paths are absolute.
//
// The property list is a small subset of Apple's XML property lists: a <plist> holding one
// <dict> whose entries are <key> elements each followed by a <string>, <integer>, <true/>
// or <false/> value (entities &amp; &lt; &gt; &quot; &apos; decoded; comments, the XML
// declaration and the DOCTYPE skipped). Values are read as text ("true"/"false" for the
// booleans).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

inline constexpr char kInfoPlistFileName[] = "Info.plist";
// The interface file's name inside the bundle.
inline constexpr char kMainNibFileKey[] = "NSMainNibFile";
// The UI library's file name inside the bundle.
inline constexpr char kUILibraryKey[] = "KelvanuUILibrary";

class NSBundle {
 public:
  static NSBundle& mainBundle();
  // Makes `folder` the main bundle (tests); an empty folder goes back to finding it.
  static void setMainBundlePath(std::string folder);

  const std::string& bundlePath() const { return path_; }
  // The absolute path of the file `name` in the bundle, whether it exists or not.
  std::string pathForResource(std::string_view name) const;

  // Reads the property list. On failure the text is "<file>: <fault>".
  Status loadInfoDictionary();
  // An entry of the property list (read on first use; nullopt when it cannot be read).
  std::optional<std::string> objectForInfoDictionaryKey(std::string_view key);

 private:
  explicit NSBundle(std::string path) : path_(std::move(path)) {}

  std::string path_;
  bool loaded_ = false;
  std::map<std::string, std::string, std::less<>> info_;
};

// Reads a whole file of the bundle (at most 1 MiB). On failure the text is
// "<path>: <fault>".
Status readBundleFile(const std::string& path, std::string& contents);

// Checks that `path` is a whole shared library for this machine before the dynamic loader
// maps it: an ELF file of this program's class, byte order and machine, whose header,
// program headers, segments and section headers all lie inside the file. Mapping a
// truncated library kills the process (SIGBUS) the first time a missing page is read; this
// finds it first. On failure the text is "<path>: <fault>", and no byte of the file is in it.
Status checkLibraryFile(const std::string& path);

// `text` fit for a terminal: valid UTF-8 is kept, but control characters (C0, DEL and C1)
// and bytes that are not UTF-8 each become '?', so that a message quoting a damaged file
// can never send the terminal a control sequence.
std::string printableText(std::string_view text);

// Parses property-list text as described above. On failure the text is
// "line <n>: <fault>".
struct PropertyListResult {
  std::map<std::string, std::string, std::less<>> entries{};
  std::string error{};
  bool ok() const { return error.empty(); }
};
PropertyListResult parsePropertyList(std::string_view text);

}  // namespace platform

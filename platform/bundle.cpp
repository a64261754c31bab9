// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file_bytes.h"
#include "platform/translation.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Property lists and interface files are a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxBundleFileSize = 1 << 20;

// The running program's folder is the bundle when the property list lies beside the program.
// Otherwise the bundle is taken to be lib/kelvanu next to the program's folder: a program in
// /usr/bin gives /usr/lib/kelvanu. That second folder is not checked here, so its absence shows
// only when a file in it is read.
std::string findBundleFolder() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return fs::current_path(error).string();
  fs::path folder = program.parent_path();
  if (fs::exists(folder / kInfoPlistFileName, error)) return folder.string();
  return (folder / ".." / "lib" / "kelvanu").lexically_normal().string();
}

// A function-local static, so the slot exists on first use whatever the order of static
// initialisation. It holds a pointer so that `setMainBundlePath` can empty it.
std::unique_ptr<NSBundle>& mainBundleSlot() {
  static std::unique_ptr<NSBundle> bundle;
  return bundle;
}

// Empty means that `findBundleFolder` decides.
std::string overridePath;

// A single pass over the text, accepting one flat <dict> only. `pos_` is the sole cursor: a tag
// helper that does not match puts it back, so `parse` can try one alternative after another. The
// text is only viewed and must outlive the parser, and `parse` moves the result out, so a parser
// serves once.
class PropertyListParser {
 public:
  explicit PropertyListParser(std::string_view text) : text_(text) {}

  PropertyListResult parse() {
    skipMisc();
    if (!openTag("plist", /*allowAttributes=*/true)) return fail(_("no <plist> element"));
    skipMisc();
    if (!openTag("dict")) return fail(_("the <plist> does not hold a <dict>"));
    while (true) {
      skipMisc();
      // Tested before <key>, so an empty <dict> is accepted.
      if (closeTag("dict")) break;
      if (!openTag("key")) return fail(_("expected <key> or </dict>"));
      std::string key;
      if (!textUntil("key", key)) return fail(_("unterminated <key>"));
      skipMisc();
      std::string value;
      if (consume("<true/>")) {
        value = "true";
      } else if (consume("<false/>")) {
        value = "false";
      } else if (openTag("string")) {
        if (!textUntil("string", value)) return fail(_("unterminated <string>"));
      } else if (openTag("integer")) {
        // The digits stay text; nothing here checks that they form a number.
        if (!textUntil("integer", value)) return fail(_("unterminated <integer>"));
      } else {
        return fail("the key \"" + key +
                    "\" has no <string>, <integer>, <true/> or <false/> value");
      }
      // `emplace` keeps the first value and reports the clash, which fails the whole list instead
      // of letting one entry win silently.
      if (!result_.entries.emplace(key, value).second)
        return fail("the key \"" + key + "\" appears twice");
    }
    skipMisc();
    if (!closeTag("plist")) return fail(_("expected </plist>"));
    skipMisc();
    if (pos_ != text_.size()) return fail(_("text after </plist>"));
    return std::move(result_);
  }

 private:
  PropertyListResult fail(std::string fault) {
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    PropertyListResult failed;
    failed.error = "line " + std::to_string(line) + ": " + fault;
    return failed;
  }

  bool consume(std::string_view token) {
    // `substr` throws when its start is past the end, so `pos_` must never exceed the text's size;
    // at the end it yields an empty view, which matches no token.
    if (text_.substr(pos_).starts_with(token)) {
      pos_ += token.size();
      return true;
    }
    return false;
  }

  // Whitespace, comments, the XML declaration and the DOCTYPE.
  void skipMisc() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (skipDelimited("<!--", "-->") || skipDelimited("<?", "?>") ||
                 skipDelimited("<!DOCTYPE", ">")) {
      } else {
        return;
      }
    }
  }

  bool skipDelimited(std::string_view open, std::string_view close) {
    if (!text_.substr(pos_).starts_with(open)) return false;
    auto end = text_.find(close, pos_ + open.size());
    // An unterminated construct swallows the rest of the text, so a tag still expected after it is
    // not found.
    pos_ = end == std::string_view::npos ? text_.size() : end + close.size();
    return true;
  }

  // The name must be followed by ">" or, where allowed, by attributes, which are skipped unread.
  // So "<keys>" does not pass for <key>: "<key" matches, ">" does not, and `pos_` goes back.
  bool openTag(std::string_view name, bool allowAttributes = false) {
    std::size_t start = pos_;
    if (!consume("<") || !consume(name)) {
      pos_ = start;
      return false;
    }
    if (consume(">")) return true;
    if (allowAttributes && pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n')) {
      auto end = text_.find('>', pos_);
      if (end != std::string_view::npos) {
        pos_ = end + 1;
        return true;
      }
    }
    pos_ = start;
    return false;
  }

  bool closeTag(std::string_view name) {
    std::size_t start = pos_;
    if (consume("</") && consume(name) && consume(">")) return true;
    pos_ = start;
    return false;
  }

  // The text up to </name>, with entities decoded.
  bool textUntil(std::string_view name, std::string& out) {
    std::string close = "</" + std::string(name) + ">";
    auto end = text_.find(close, pos_);
    if (end == std::string_view::npos) return false;
    std::string_view raw = text_.substr(pos_, end - pos_);
    // A "<" before the closing tag means a nested element or comment, which a plain value may not
    // hold.
    if (raw.find('<') != std::string_view::npos) return false;
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". An "&" that
    // starts none of the five entities, numeric references included, fails the value.
    for (std::size_t i = 0; i < raw.size();) {
      bool decoded = false;
      if (raw[i] == '&') {
        for (auto [entity, c] : kEntities) {
          if (raw.substr(i).starts_with(entity)) {
            out += c;
            i += entity.size();
            decoded = true;
            break;
          }
        }
        if (!decoded) return false;
      } else {
        out += raw[i++];
      }
    }
    pos_ = end + close.size();
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  PropertyListResult result_;
};

// The ELF header of the library this code is in: the class, byte order and machine a
// library must have to be loaded beside it.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

// Whether [offset, offset + count × size) lies inside a file of `fileSize` bytes, without
// overflowing on hostile values.
bool liesInside(std::uint64_t offset, std::uint64_t count, std::uint64_t size,
                std::uint64_t fileSize) {
  // This test comes first so that the subtraction below cannot wrap, and dividing avoids a product
  // that could overflow. With a file of 1000 bytes, offset 900 and size 56, 100 / 56 is 1: one
  // entry fits, two do not.
  if (offset > fileSize) return false;
  if (size != 0 && count > (fileSize - offset) / size) return false;
  return true;
}

// `pread` may return fewer bytes than asked, so the loop goes on until all have arrived. An end of
// file before that counts as failure.
bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (size > 0) {
    ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// At most this many program headers; real libraries have about ten.
constexpr unsigned kMaxProgramHeaders = 256;

}  // namespace

// The checks run from the outside in: file type, ELF header, header tables, then segments. Each
// one establishes the sizes and offsets that the next relies on.
Status checkLibraryFile(const std::string& path) {
  auto fail = [&](const std::string& fault) { return Status::failure(path + ": " + fault); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return fail(errno == ENOENT ? std::string(_("missing"))
                                : fillIn(_("cannot be opened (%s)"), {std::strerror(errno)}));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asked of the open descriptor, not the path, so the type and size belong to the very file that
  // is read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(_("not a regular file"));
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);

  ElfW(Ehdr) header{};
  if (fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0))
    return fail(_("too short to be a library (damaged or truncated)"));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return fail(_("not a library (no ELF header)"));
  const ElfW(Ehdr)& own = __ehdr_start;
  if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
      header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_machine != own.e_machine)
    return fail(_("a library for another kind of machine"));
  if (header.e_type != ET_DYN) return fail(_("not a shared library"));
  // The table is read straight into an array of `ElfW(Phdr)`, so the entry size must match
  // exactly. The cap bounds the allocation made from this count.
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      header.e_phnum > kMaxProgramHeaders)
    return fail(_("damaged (its program headers are not valid)"));
  if (!liesInside(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), fileSize))
    return fail(_("truncated or damaged (its program headers run past the end of the file)"));
  // Loading does not need section headers, but they usually lie at the end of a file, so a cut-off
  // copy shows here. A library without them passes.
  if (header.e_shnum != 0 &&
      (header.e_shentsize != sizeof(ElfW(Shdr)) ||
       !liesInside(header.e_shoff, header.e_shnum, sizeof(ElfW(Shdr)), fileSize)))
    return fail(_("truncated or damaged (its section headers run past the end of the file)"));

  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
    return fail(_("cannot be read"));
  bool loadable = false;
  for (const ElfW(Phdr) & segment : segments) {
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    // Only PT_LOAD counts: a file with just a PT_DYNAMIC part has nothing to map.
    loadable |= segment.p_type == PT_LOAD;
    // Only the size in the file matters here; a larger `p_memsz` is normal, the loader filling the
    // rest with zeros.
    if (!liesInside(segment.p_offset, 1, segment.p_filesz, fileSize))
      return fail(_("truncated or damaged (a part to be loaded runs past the end of the file)"));
    if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
      return fail(_("damaged (a part to be loaded is larger in the file than in memory)"));
  }
  if (!loadable) return fail(_("damaged (nothing in it to load)"));
  return Status::success();
}

// Copies valid UTF-8 and puts "?" for each control character and each byte that fits no valid
// sequence. Newlines and tabs are replaced too, so the result stays on one line.
std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += byte < 0x20 || byte == 0x7f ? '?' : static_cast<char>(byte);
      ++i;
      continue;
    }
    // The length of the sequence that starts here, and the smallest code it may encode.
    const std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                               : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                              : 0;
    // The lead byte's payload bits; each following byte adds six more. For E2 82 AC the code goes
    // 0x2, 0x82, 0x20AC.
    char32_t code = length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    // The length is tested before the loop reads ahead, so a sequence cut off at the end of the
    // text is never read past it.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 AF encodes 0x2F, below the 0x800 a three-byte sequence needs),
    // surrogates, codes past U+10FFFF and the control characters U+0080 to U+009F.
    valid = valid && code >= kMinimum[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF) && !(code >= 0x80 && code <= 0x9F);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += '?';
      // Skips one byte, not the whole expected sequence, so good text after a broken lead byte
      // survives: E2 41 gives "?A".
      ++i;
    }
  }
  return out;
}

PropertyListResult parsePropertyList(std::string_view text) {
  return PropertyListParser(text).parse();
}

// Made on first use, with only the folder settled; the property list is read later. The reference
// holds until `setMainBundlePath` is called.
NSBundle& NSBundle::mainBundle() {
  auto& slot = mainBundleSlot();
  if (!slot) slot.reset(new NSBundle(overridePath.empty() ? findBundleFolder() : overridePath));
  return *slot;
}

// The folder is made absolute now, so a later change of working directory does not move it.
// Dropping the current bundle makes the next `mainBundle` call build a new one, and references to
// the old one dangle. An empty folder brings back the search.
void NSBundle::setMainBundlePath(std::string folder) {
  if (!folder.empty()) folder = fs::absolute(folder).lexically_normal().string();
  overridePath = std::move(folder);
  mainBundleSlot().reset();
}

std::string NSBundle::pathForResource(std::string_view name) const {
  return (fs::path(path_) / fs::path(name)).string();
}

// `info_` and `loaded_` change only after the whole file has parsed, so a failure leaves the
// bundle as it was and the call can be repeated.
Status NSBundle::loadInfoDictionary() {
  std::string path = pathForResource(kInfoPlistFileName);
  std::string text;
  if (Status read = readBundleFile(path, text); !read) return read;
  auto parsed = parsePropertyList(text);
  if (!parsed.ok()) return Status::failure(path + ": " + parsed.error);
  info_ = std::move(parsed.entries);
  loaded_ = true;
  return Status::success();
}

std::optional<std::string> NSBundle::objectForInfoDictionaryKey(std::string_view key) {
  // A list that cannot be loaded looks the same as an absent key here; `loadInfoDictionary` gives
  // the reason. The failure is not remembered, so the next lookup reads the file again.
  if (!loaded_ && !loadInfoDictionary()) return std::nullopt;
  auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  return found->second;
}

// `contents` is assigned only on success. Size and type are checked before reading, so that each
// fault gets its own message.
Status readBundleFile(const std::string& path, std::string& contents) {
  std::error_code error;
  auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return Status::failure(path + ": " + _("missing"));
  if (!fs::is_regular_file(status)) return Status::failure(path + ": " + _("not a regular file"));
  auto size = fs::file_size(path, error);
  if (error)
    return Status::failure(path + ": " + fillIn(_("cannot be read (%s)"), {error.message()}));
  if (size > kMaxBundleFileSize)
    return Status::failure(path + ": " + _("too large to be a bundle file"));
  auto bytes = readFileBytes(path, kMaxBundleFileSize);
  if (!bytes) return Status::failure(path + ": " + _("cannot be read"));
  contents = std::move(*bytes);
  return Status::success();
}

}  // namespace platform

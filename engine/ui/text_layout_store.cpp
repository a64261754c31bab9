// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/text_layout_store.h"

#include <cairo-ft.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/ui/kept_text_layouts.h"
#include "platform/run_loop.h"

#ifndef KELVANU_VERSION
#error "KELVANU_VERSION names the program's version"
#endif

namespace engine {
namespace {

// The version a kept file must have been written by: the program's, and the revision of
// how text is laid out.
constexpr const char* kLayoutVersion = KELVANU_VERSION "/1";
// At most this many paragraphs are kept; beyond it, those not laid out in this run go.
constexpr std::size_t kMostKept = 2048;

std::optional<std::vector<std::uint8_t>> readWhole(const std::filesystem::path& file) {
  // Not blocking: a pipe put in the file's place must not hold the start up.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kKeptTextLayoutsMaxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that grew while it was read is not read at all.
  if (have > kKeptTextLayoutsMaxBytes) return std::nullopt;
  bytes.resize(have);
  return bytes;
}

bool makeFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return true;
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!makeFolders(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes `contents` to a temporary file beside `file` and renames it over `file`.
bool writeAtomically(const std::filesystem::path& file, const std::string& contents) {
  if (!makeFolders(file.parent_path())) return false;
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

// Decodes the characters of `utf8`; bytes that are not UTF-8 are passed over.
std::vector<char32_t> charactersOf(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || at + length > utf8.size()) {
      ++at;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      if ((next >> 6) != 2) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      ++at;
      continue;
    }
    out.push_back(c);
    at += static_cast<std::size_t>(length);
  }
  return out;
}

bool isWhiteSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x202F;
}

class TextLayoutStore {
 public:
  ~TextLayoutStore() { dropFonts(); }

  void keepIn(std::filesystem::path file) {
    file_ = std::move(file);
    loaded_ = held_ = dirty_ = savePosted_ = saidCannotWrite_ = false;
    kept_ = {};
    used_.clear();
    dropFonts();
  }

  bool held() {
    load();
    return held_;
  }

  LaidOutText layOut(const TextLayoutRequest& request) {
    load();
    for (std::size_t i = 0; i < kept_.entries.size(); ++i) {
      const auto& entry = kept_.entries[i];
      if (entry.request != request || entry.paragraph.drawnByPango) continue;
      LaidOutText out{entry.paragraph, {}, nullptr, LaidOutText::Source::Kept};
      if (fontsFor(out)) {
        used_.insert(i);
        return out;
      }
      for (cairo_scaled_font_t* font : out.runFonts) cairo_scaled_font_destroy(font);
      // A font that cannot be made again: this paragraph is shaped anew below.
      kept_.entries.erase(kept_.entries.begin() + static_cast<std::ptrdiff_t>(i));
      remapUsedAfterErase(i);
      break;
    }
    return shape(request);
  }

  std::optional<bool> showsEveryCharacterOf(std::string_view utf8) {
    load();
    std::set<char32_t> shown, missing;
    for (const auto& entry : kept_.entries) {
      for (char32_t c : entry.paragraph.missing) missing.insert(c);
      for (char32_t c : charactersOf(entry.request.text)) shown.insert(c);
    }
    bool unknown = false;
    for (char32_t c : charactersOf(utf8)) {
      if (isWhiteSpace(c)) continue;
      if (missing.count(c)) return false;
      if (!shown.count(c)) unknown = true;
    }
    if (unknown) return std::nullopt;
    return true;
  }

  void save() {
    savePosted_ = false;
    if (!dirty_ || file_.empty()) return;
    TextShaper* shaper = textShaper();
    if (shaper == nullptr) return;
    dirty_ = false;
    KeptTextLayouts out;
    out.version = kLayoutVersion;
    out.environment = fontLookupEnvironment();
    std::map<std::string, FileStamp> stamps = lookupStamps_;
    // The paragraphs of this run first; older ones while there is room.
    std::vector<std::size_t> order(used_.begin(), used_.end());
    for (std::size_t i = 0; i < kept_.entries.size(); ++i)
      if (!used_.count(i)) order.push_back(i);
    if (order.size() > kMostKept) order.resize(kMostKept);
    std::sort(order.begin(), order.end());
    std::map<std::uint32_t, std::uint32_t> fontIndex;
    for (std::size_t i : order) {
      auto entry = kept_.entries[i];
      for (KeptRun& run : entry.paragraph.runs) {
        auto [at, added] = fontIndex.emplace(run.font, out.fonts.size());
        if (added) {
          const KeptFont& font = kept_.fonts[run.font];
          out.fonts.push_back(font);
          if (!stamps.count(font.file)) stamps.emplace(font.file, stampOf(font.file));
        }
        run.font = at->second;
      }
      out.entries.push_back(std::move(entry));
    }
    for (auto& [path, stamp] : stamps) out.stamps.push_back(std::move(stamp));
    if (!writeAtomically(file_, encodeKeptTextLayouts(out)) && !saidCannotWrite_) {
      // Once for each file: the text is laid out again at the next start, which costs
      // time only.
      saidCannotWrite_ = true;
      std::fprintf(stderr, "kelvanu: cannot keep the laid-out text in %s: %s\n", file_.c_str(),
                   std::strerror(errno));
    }
  }

 private:
  void load() {
    if (loaded_) return;
    loaded_ = true;
    if (file_.empty()) return;
    const auto bytes = readWhole(file_);
    if (!bytes) return;
    auto decoded = decodeKeptTextLayouts(*bytes);
    if (!decoded || !keptTextLayoutsHold(*decoded, kLayoutVersion)) return;
    kept_ = std::move(*decoded);
    held_ = true;
  }

  // Makes the Cairo font of each run; false when one cannot be made.
  bool fontsFor(LaidOutText& out) {
    for (const KeptRun& run : out.paragraph.runs) {
      cairo_scaled_font_t* font = fontAt(run.font);
      if (font == nullptr) return false;
      out.runFonts.push_back(cairo_scaled_font_reference(font));
    }
    return true;
  }

  cairo_scaled_font_t* fontAt(std::uint32_t index) {
    if (index >= kept_.fonts.size()) return nullptr;
    if (scaled_.size() < kept_.fonts.size()) scaled_.resize(kept_.fonts.size(), nullptr);
    if (scaled_[index] == nullptr) scaled_[index] = makeKeptFont(kept_.fonts[index]);
    return scaled_[index];
  }

  LaidOutText shape(const TextLayoutRequest& request) {
    TextShaper* shaper = textShaper();
    if (shaper == nullptr) return {};
    ShapedParagraph shaped = shaper->shape(request, false);
    if (lookupStamps_.empty()) {
      // What the lookup depends on, as near as can be to when fontconfig read it: a change
      // made later in the run is then seen at the next start.
      for (const std::string& path : shaper->lookupFiles()) lookupStamps_[path] = stampOf(path);
      for (const std::string& path : userFontLookupPlaces()) lookupStamps_[path] = stampOf(path);
    }
    LaidOutText out{shaped.paragraph, {}, shaped.layout, LaidOutText::Source::Shaped};
    // The fonts join the kept ones, and the runs name them there.
    for (KeptRun& run : out.paragraph.runs) {
      const KeptFont& font = shaped.fonts[run.font];
      auto same = std::find(kept_.fonts.begin(), kept_.fonts.end(), font);
      run.font = static_cast<std::uint32_t>(same - kept_.fonts.begin());
      if (same == kept_.fonts.end()) kept_.fonts.push_back(font);
    }
    if (!out.paragraph.drawnByPango && !fontsFor(out)) {
      // Cairo cannot make a font Pango used again from what is kept of it: Pango draws it.
      for (cairo_scaled_font_t* font : out.runFonts) cairo_scaled_font_destroy(font);
      out.runFonts.clear();
      if (out.pangoLayout) shaper->release(out.pangoLayout);
      shaped = shaper->shape(request, true);
      out.pangoLayout = shaped.layout;
      out.paragraph.drawnByPango = true;
      out.paragraph.runs.clear();
    }
    // A paragraph only Pango draws is shaped at every start: its entry is there already,
    // and unchanged, it is not written again.
    auto same = std::find_if(kept_.entries.begin(), kept_.entries.end(),
                             [&](const KeptTextLayouts::Entry& e) { return e.request == request; });
    const auto at = static_cast<std::size_t>(same - kept_.entries.begin());
    used_.insert(at);
    if (same != kept_.entries.end() && same->paragraph == out.paragraph) return out;
    if (same != kept_.entries.end())
      same->paragraph = out.paragraph;
    else
      kept_.entries.push_back({request, out.paragraph});
    if (!file_.empty()) {
      dirty_ = true;
      if (!savePosted_ && platform::hasRunLoop()) {
        savePosted_ = true;
        platform::runLoop().post([this] { save(); });
      }
    }
    return out;
  }

  void remapUsedAfterErase(std::size_t erased) {
    std::set<std::size_t> moved;
    for (std::size_t i : used_)
      if (i != erased) moved.insert(i > erased ? i - 1 : i);
    used_ = std::move(moved);
  }

  void dropFonts() {
    for (cairo_scaled_font_t* font : scaled_)
      if (font) cairo_scaled_font_destroy(font);
    scaled_.clear();
  }

  std::filesystem::path file_;
  bool loaded_ = false;
  bool held_ = false;
  bool dirty_ = false;
  bool savePosted_ = false;
  bool saidCannotWrite_ = false;
  KeptTextLayouts kept_;
  // The stamps of what the lookup read, taken when this run first shaped a paragraph.
  std::map<std::string, FileStamp> lookupStamps_;
  std::set<std::size_t> used_;
  std::vector<cairo_scaled_font_t*> scaled_;
};

TextLayoutStore& store() {
  static TextLayoutStore shared;
  return shared;
}

}  // namespace

std::optional<std::filesystem::path> defaultTextLayoutsFile() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/')
    return std::filesystem::path(cache) / "kelvanu" / "text-layouts";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::filesystem::path(home) / ".cache" / "kelvanu" / "text-layouts";
  return std::nullopt;
}

void keepTextLayoutsIn(std::filesystem::path file) {
  store().keepIn(std::move(file));
}

bool textLayoutsKeptFromEarlierStart() {
  return store().held();
}

void saveTextLayoutsNow() {
  store().save();
}

std::optional<bool> laidOutTextShowsEveryCharacterOf(std::string_view utf8) {
  return store().showsEveryCharacterOf(utf8);
}

LaidOutText layOutText(const TextLayoutRequest& request) {
  return store().layOut(request);
}

cairo_scaled_font_t* makeKeptFont(const KeptFont& font) {
  // Parsing a pattern reads no configuration: fontconfig is not set up by this.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(font.pattern.c_str()));
  if (pattern == nullptr) return nullptr;
  FcChar8* file = nullptr;
  // Without its file, Cairo would look the pattern up through fontconfig.
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || file == nullptr ||
      font.file != reinterpret_cast<const char*>(file) || ::access(font.file.c_str(), R_OK) != 0) {
    FcPatternDestroy(pattern);
    return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  auto matrix = [](const std::array<double, 6>& m) {
    cairo_matrix_t out;
    cairo_matrix_init(&out, m[0], m[1], m[2], m[3], m[4], m[5]);
    return out;
  };
  const cairo_matrix_t fontMatrix = matrix(font.fontMatrix);
  const cairo_matrix_t deviceMatrix = matrix(font.deviceMatrix);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, static_cast<cairo_antialias_t>(font.options.antialias));
  cairo_font_options_set_subpixel_order(
      options, static_cast<cairo_subpixel_order_t>(font.options.subpixelOrder));
  cairo_font_options_set_hint_style(options,
                                    static_cast<cairo_hint_style_t>(font.options.hintStyle));
  cairo_font_options_set_hint_metrics(options,
                                      static_cast<cairo_hint_metrics_t>(font.options.hintMetrics));
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &deviceMatrix, options);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    return nullptr;
  }
  return scaled;
}

}  // namespace engine

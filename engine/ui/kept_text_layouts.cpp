// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/kept_text_layouts.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

// The format's name and revision, first in the file.
constexpr char kMagic[8] = {'K', 'L', 'V', 'T', 'X', 'T', 'L', '1'};

// Bounds of what a file may hold; a file beyond them is taken as damaged.
constexpr std::uint32_t kMaxString = 1 << 16;
// Applies to each list on its own, through Reader::count, not to the file's total.
constexpr std::uint32_t kMaxItems = 1 << 16;
constexpr std::int32_t kMaxWeight = 1000;
// The largest value of each of Cairo's font options: antialias, subpixel order, hint style,
// hint metrics.
constexpr std::uint32_t kMaxOptions[] = {6, 4, 4, 2};
constexpr char32_t kMaxCharacter = 0x10FFFF;

// The order is part of what is compared: fontLookupEnvironment follows it and keptTextLayoutsHold
// compares the lists whole, so a change here makes files written before it no longer hold.
constexpr const char* kEnvironment[] = {"FONTCONFIG_FILE",    "FONTCONFIG_PATH",
                                        "FONTCONFIG_SYSROOT", "HOME",
                                        "XDG_CONFIG_HOME",    "XDG_DATA_HOME"};

// Builds the file's bytes in memory. There are no field tags, so each write must be matched by the
// same Reader call in the same place.
class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    // Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(u));
    u32(static_cast<std::uint32_t>(u >> 32));
  }
  // Copies the bit pattern, so a double comes back exactly, which matters because requests and
  // fonts are compared with ==.
  void f64(double v) {
    std::int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    i64(bits);
  }
  // A byte length, then the bytes without a terminator. An empty string therefore takes 4 bytes,
  // which the smallest item sizes given to Reader::count rely on.
  void string(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  void raw(const char* data, std::size_t size) { out_.append(data, size); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads values off the bytes; the first failure sticks, and every later read gives zero.
class Reader {
 public:
  // Keeps only a view, so the bytes must outlive the reader; strings are copied out.
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == bytes_.size(); }
  void fail() { ok_ = false; }

  std::uint8_t u8() {
    if (!has(1)) return 0;
    return bytes_[at_++];
  }
  std::uint32_t u32() {
    if (!has(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[at_++]) << (8 * i);
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() {
    // Two separate statements fix the order of the reads; inside one expression the compiler could
    // take the high half first.
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return static_cast<std::int64_t>(low | (high << 32));
  }
  // A finite number, or with `Unbounded::Allowed` also positive infinity.
  enum class Unbounded { Refused, Allowed };
  double f64(Unbounded unbounded = Unbounded::Refused) {
    const std::int64_t bits = i64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // NaN and negative infinity are refused in either mode.
    const bool infinite = unbounded == Unbounded::Allowed && std::isinf(v) && v > 0;
    if (!std::isfinite(v) && !infinite) fail();
    return ok_ ? v : 0;
  }
  bool flag() {
    const std::uint8_t v = u8();
    if (v > 1) fail();
    return v == 1;
  }
  std::string string() {
    const std::uint32_t size = u32();
    // The length is checked before the string is built, so a damaged length cannot cause a huge
    // allocation.
    if (size > kMaxString || !has(size)) {
      fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return s;
  }
  // A count of items each at least `itemBytes` long: never more than the bytes left hold.
  std::uint32_t count(std::size_t itemBytes) {
    const std::uint32_t n = u32();
    // For example, 1000 glyphs of 12 bytes need 12000 bytes left. Only the minimum is tested here;
    // the items' own reads still check what they take.
    if (n > kMaxItems || (ok_ && n * itemBytes > bytes_.size() - at_)) fail();
    return ok_ ? n : 0;
  }
  std::uint32_t bounded(std::uint32_t most) {
    const std::uint32_t v = u32();
    if (v > most) fail();
    return ok_ ? v : 0;
  }
  bool bytesAre(const char* expected, std::size_t size) {
    if (!has(size)) return false;
    const bool same = std::memcmp(bytes_.data() + at_, expected, size) == 0;
    at_ += size;
    if (!same) fail();
    return same;
  }

 private:
  bool has(std::size_t n) {
    // `at_` never passes the end, so the subtraction cannot wrap, whereas `at_ + n` could for a
    // large n.
    if (!ok_ || bytes_.size() - at_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

void writeOptions(Writer& w, const TextFontOptions& o) {
  for (int v : {o.antialias, o.subpixelOrder, o.hintStyle, o.hintMetrics})
    w.u32(static_cast<std::uint32_t>(v));
}

TextFontOptions readOptions(Reader& r) {
  TextFontOptions o;
  // Same order as writeOptions and kMaxOptions; the three must change together.
  int* fields[] = {&o.antialias, &o.subpixelOrder, &o.hintStyle, &o.hintMetrics};
  for (int i = 0; i < 4; ++i) *fields[i] = static_cast<int>(r.bounded(kMaxOptions[i]));
  return o;
}

void writeMatrix(Writer& w, const std::array<double, 6>& m) {
  for (double v : m) w.f64(v);
}

std::array<double, 6> readMatrix(Reader& r) {
  std::array<double, 6> m{};
  for (double& v : m) v = r.f64();
  return m;
}

void writeRequest(Writer& w, const TextLayoutRequest& q) {
  w.string(q.text);
  w.string(q.family);
  w.f64(q.size);
  w.i32(q.weight);
  w.f64(q.letterSpacing);
  w.u8(q.lineHeight ? 1 : 0);
  // Written as 0 when absent, so that the fields after it keep their places; the flag tells an
  // absent height from a real 0.
  w.f64(q.lineHeight.value_or(0));
  w.u32(static_cast<std::uint32_t>(q.align));
  w.f64(q.minWidth);
  // Infinite when unbounded.
  w.f64(q.maxWidth);
  writeOptions(w, q.options);
}

TextLayoutRequest readRequest(Reader& r) {
  TextLayoutRequest q;
  q.text = r.string();
  q.family = r.string();
  q.size = r.f64();
  q.weight = r.i32();
  if (q.weight < 0 || q.weight > kMaxWeight) r.fail();
  q.letterSpacing = r.f64();
  const bool hasLineHeight = r.flag();
  // Read even when the flag is clear, or every later field would be taken 8 bytes too early.
  const double lineHeight = r.f64();
  if (hasLineHeight) q.lineHeight = lineHeight;
  // 0 is left, 1 centre and 2 right, as the text shaper takes them.
  q.align = static_cast<int>(r.bounded(2));
  q.minWidth = r.f64();
  // The one number that may be infinite, for text laid out without a width limit.
  q.maxWidth = r.f64(Reader::Unbounded::Allowed);
  q.options = readOptions(r);
  return q;
}

void writeParagraph(Writer& w, const KeptParagraph& p) {
  for (double v : {p.width, p.height, p.shiftX, p.shiftY}) w.f64(v);
  w.u8(p.drawnByPango ? 1 : 0);
  w.u32(static_cast<std::uint32_t>(p.missing.size()));
  for (char32_t c : p.missing) w.u32(c);
  w.u32(static_cast<std::uint32_t>(p.runs.size()));
  for (const KeptRun& run : p.runs) {
    w.u32(run.font);
    w.i32(run.x);
    w.i32(run.baseline);
    w.u32(static_cast<std::uint32_t>(run.glyphs.size()));
    for (const KeptRun::Glyph& g : run.glyphs) {
      w.u32(g.index);
      w.i32(g.x);
      w.i32(g.y);
    }
  }
}

// `fonts` is how many fonts were decoded, which is why the file puts them before the entries.
// Loops here stop at the first failure; the partly filled result is then thrown away by
// decodeKeptTextLayouts.
KeptParagraph readParagraph(Reader& r, std::size_t fonts) {
  KeptParagraph p;
  for (double* v : {&p.width, &p.height, &p.shiftX, &p.shiftY}) *v = r.f64();
  p.drawnByPango = r.flag();
  const std::uint32_t missing = r.count(4);
  for (std::uint32_t i = 0; i < missing && r.ok(); ++i)
    p.missing.push_back(static_cast<char32_t>(r.bounded(kMaxCharacter)));
  // 16 bytes is a run without glyphs: font, x, baseline and glyph count, 4 each.
  const std::uint32_t runs = r.count(16);
  for (std::uint32_t i = 0; i < runs && r.ok(); ++i) {
    KeptRun run;
    run.font = r.u32();
    // With no fonts in the file, any run is refused.
    if (run.font >= fonts) r.fail();
    run.x = r.i32();
    run.baseline = r.i32();
    const std::uint32_t glyphs = r.count(12);
    for (std::uint32_t g = 0; g < glyphs && r.ok(); ++g) {
      KeptRun::Glyph glyph;
      glyph.index = r.u32();
      glyph.x = r.i32();
      glyph.y = r.i32();
      run.glyphs.push_back(glyph);
    }
    p.runs.push_back(std::move(run));
  }
  return p;
}

// Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so the order of
// the bytes counts as well as their values.
std::uint64_t checkSum(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3u;
  }
  return hash;
}

constexpr std::size_t kCheckSumBytes = 8;

// Keeps an unset variable (nullopt) apart from one set to an empty string, so a change between the
// two is noticed.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

FileStamp stampOf(const std::string& path) {
  FileStamp stamp{path};
  struct stat info;
  // Any failure of stat counts as absent, with time and size left at 0, so two stamps of a missing
  // path compare equal.
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  return stamp;
}

// Writes the version, environment, stamps, fonts and entries in the order decodeKeptTextLayouts
// reads them. A change of layout here needs the same change there, in the item sizes it passes to
// count, and in the revision within kMagic.
std::string encodeKeptTextLayouts(const KeptTextLayouts& kept) {
  Writer w;
  w.raw(kMagic, sizeof kMagic);
  w.string(kept.version);
  w.u32(static_cast<std::uint32_t>(kept.environment.size()));
  for (const auto& v : kept.environment) {
    w.string(v.name);
    w.u8(v.value ? 1 : 0);
    w.string(v.value.value_or(""));
  }
  w.u32(static_cast<std::uint32_t>(kept.stamps.size()));
  for (const FileStamp& s : kept.stamps) {
    w.string(s.path);
    w.u8(s.exists ? 1 : 0);
    w.i64(s.modified);
    w.i64(s.size);
  }
  w.u32(static_cast<std::uint32_t>(kept.fonts.size()));
  for (const KeptFont& f : kept.fonts) {
    w.string(f.pattern);
    w.string(f.file);
    writeMatrix(w, f.fontMatrix);
    writeMatrix(w, f.deviceMatrix);
    writeOptions(w, f.options);
  }
  w.u32(static_cast<std::uint32_t>(kept.entries.size()));
  for (const auto& e : kept.entries) {
    writeRequest(w, e.request);
    writeParagraph(w, e.paragraph);
  }
  return withKeptTextLayoutsCheckSum(w.take());
}

std::string withKeptTextLayoutsCheckSum(std::string body) {
  std::uint64_t sum = checkSum({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  // Low byte first, whatever the machine's order, as the decoder puts it together again.
  for (std::size_t i = 0; i < kCheckSumBytes; ++i, sum >>= 8)
    body.push_back(static_cast<char>(sum & 0xFF));
  return body;
}

std::optional<KeptTextLayouts> decodeKeptTextLayouts(std::span<const std::uint8_t> bytes) {
  // The lower bound also keeps the subtraction on the next line from wrapping.
  if (bytes.size() > kKeptTextLayoutsMaxBytes || bytes.size() < kCheckSumBytes) return std::nullopt;
  const auto body = bytes.first(bytes.size() - kCheckSumBytes);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kCheckSumBytes; ++i)
    sum |= static_cast<std::uint64_t>(bytes[body.size() + i]) << (8 * i);
  // A matching sum shows only that the bytes are as they were summed, not that the values are in
  // range, so the reads below still check everything.
  if (sum != checkSum(body)) return std::nullopt;
  Reader r(body);
  if (!r.bytesAre(kMagic, sizeof kMagic)) return std::nullopt;
  KeptTextLayouts kept;
  kept.version = r.string();
  // 9 bytes at least: two string lengths of 4 and the flag.
  const std::uint32_t variables = r.count(9);
  for (std::uint32_t i = 0; i < variables && r.ok(); ++i) {
    KeptTextLayouts::Variable v;
    v.name = r.string();
    const bool set = r.flag();
    // The writer stores an empty string for an unset variable; it is read to move past it, then
    // dropped.
    std::string value = r.string();
    if (set) v.value = std::move(value);
    kept.environment.push_back(std::move(v));
  }
  // 21 bytes at least: the path's length (4), the flag (1), the time and the size (8 each).
  const std::uint32_t stamps = r.count(21);
  for (std::uint32_t i = 0; i < stamps && r.ok(); ++i) {
    FileStamp s;
    s.path = r.string();
    s.exists = r.flag();
    s.modified = r.i64();
    s.size = r.i64();
    kept.stamps.push_back(std::move(s));
  }
  // 120 bytes at least: two string lengths (8), two matrices of six doubles (96) and four options
  // (16).
  const std::uint32_t fonts = r.count(120);
  for (std::uint32_t i = 0; i < fonts && r.ok(); ++i) {
    KeptFont f;
    f.pattern = r.string();
    f.file = r.string();
    f.fontMatrix = readMatrix(r);
    f.deviceMatrix = readMatrix(r);
    f.options = readOptions(r);
    kept.fonts.push_back(std::move(f));
  }
  // A floor, not the exact minimum: an entry with empty strings and lists takes 73 bytes for the
  // request and 41 for the paragraph, 114 in all.
  const std::uint32_t entries = r.count(100);
  for (std::uint32_t i = 0; i < entries && r.ok(); ++i) {
    KeptTextLayouts::Entry e;
    e.request = readRequest(r);
    e.paragraph = readParagraph(r, kept.fonts.size());
    kept.entries.push_back(std::move(e));
  }
  // The loops above end quietly on a failure, so this is where a half-read result is turned down,
  // along with bytes left over.
  if (!r.ok() || !r.atEnd()) return std::nullopt;
  return kept;
}

std::vector<KeptTextLayouts::Variable> fontLookupEnvironment() {
  std::vector<KeptTextLayouts::Variable> environment;
  for (const char* name : kEnvironment) environment.push_back({name, variable(name)});
  return environment;
}

std::vector<std::string> userFontLookupPlaces() {
  std::vector<std::string> places;
  const auto home = variable("HOME");
  // A variable counts only when it holds an absolute path; otherwise the fallback under HOME is
  // used. With HOME=/home/u and XDG_CONFIG_HOME unset, the result is /home/u/.config. Without a
  // usable HOME either, there is no place to name.
  auto base = [&home](const char* name, const char* fallback) -> std::optional<std::string> {
    const auto value = variable(name);
    if (value && !value->empty() && value->front() == '/') return *value;
    if (home && !home->empty()) return *home + "/" + fallback;
    return std::nullopt;
  };
  if (const auto config = base("XDG_CONFIG_HOME", ".config")) {
    places.push_back(*config + "/fontconfig");
    places.push_back(*config + "/fontconfig/fonts.conf");
    places.push_back(*config + "/fontconfig/conf.d");
  }
  if (const auto data = base("XDG_DATA_HOME", ".local/share")) places.push_back(*data + "/fonts");
  if (home && !home->empty()) {
    places.push_back(*home + "/.fonts.conf");
    places.push_back(*home + "/.fonts");
  }
  return places;
}

// Compares the version and environment first, which needs no file access, and only then asks the
// file system about each stamp.
bool keptTextLayoutsHold(const KeptTextLayouts& kept, std::string_view version) {
  if (kept.version != version) return false;
  if (kept.environment != fontLookupEnvironment()) return false;
  // A place stamped as absent must still be absent: once created, its new stamp has `exists` set
  // and differs.
  for (const FileStamp& stamp : kept.stamps)
    if (stampOf(stamp.path) != stamp) return false;
  // Every font the paragraphs name must be among what was stamped.
  for (const KeptFont& font : kept.fonts) {
    // A stamp counts only if the file existed when it was taken. The loop above has already shown
    // that the stamps match the present, so a font accepted here is there now.
    bool stamped = false;
    for (const FileStamp& stamp : kept.stamps)
      stamped = stamped || (stamp.path == font.file && stamp.exists);
    if (!stamped) return false;
  }
  return true;
}

}  // namespace engine

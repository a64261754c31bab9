// SPDX-License-Identifier: GPL-3.0-or-later
// Shaping through Pango, behind a narrow interface: the engine library does not link Pango
// (nor GLib, HarfBuzz or fontconfig's set-up), and opens the module that does
// (libkelvanu-pango-text.so, beside the engine library) only when a paragraph has no
// laid-out form kept from an earlier start. What the module gives back is plain data:
// glyph indices and places, and for each font what Cairo needs to make it again
// (fontconfig's pattern of the font, its font matrix and options), so that the paragraph
// is drawn with Cairo alone, in this run and in later ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

namespace engine {

// The font options text is laid out and drawn with (Cairo's enumerations, as numbers).
struct TextFontOptions {
  int antialias = 0;
  int subpixelOrder = 0;
  int hintStyle = 0;
  int hintMetrics = 0;
  friend bool operator==(const TextFontOptions&, const TextFontOptions&) = default;
};

// A font as Cairo makes it again: fontconfig's pattern of the font, written out without
// its character set and languages (`FcNameUnparse`; it names the file and face), and
// the scaled font's font matrix, device matrix and options.
struct KeptFont {
  std::string pattern;
  std::array<double, 6> fontMatrix{};
  std::array<double, 6> deviceMatrix{};
  TextFontOptions options;
  // The font file the pattern names.
  std::string file;
  friend bool operator==(const KeptFont&, const KeptFont&) = default;
};

// One run of glyphs in one font. Places are in Pango units (1/1024 point): the run's pen
// position on its line's baseline, and each glyph's offset from it, kept apart so that a
// drawing sums them in the order Pango's renderer does.
struct KeptRun {
  struct Glyph {
    std::uint32_t index;
    std::int32_t x, y;
    friend bool operator==(const Glyph&, const Glyph&) = default;
  };
  std::uint32_t font = 0;  // an index into the fonts that come with it
  std::int32_t x = 0, baseline = 0;
  std::vector<Glyph> glyphs;
  friend bool operator==(const KeptRun&, const KeptRun&) = default;
};

// A laid-out paragraph: its size, where its lines start relative to its top-left corner,
// and its glyphs. `drawnByPango` when something in it only Pango's renderer draws (a
// character no font has, drawn as a box with its code); `missing` lists the characters
// that no font had a glyph for.
struct KeptParagraph {
  double width = 0, height = 0;
  double shiftX = 0, shiftY = 0;
  std::vector<KeptRun> runs;
  bool drawnByPango = false;
  std::vector<char32_t> missing;
  friend bool operator==(const KeptParagraph&, const KeptParagraph&) = default;
};

// What a paragraph is laid out from: the text, its resolved style (colour aside, which
// does not change the layout) and the widths it must fit.
struct TextLayoutRequest {
  std::string text;
  std::string family;
  double size = 14;
  int weight = 400;
  double letterSpacing = 0;
  std::optional<double> lineHeight;  // a multiple of `size`
  int align = 0;                     // TextAlign
  double minWidth = 0, maxWidth = 0;
  TextFontOptions options;
  friend bool operator==(const TextLayoutRequest&, const TextLayoutRequest&) = default;
};

// A paragraph shaped by the module: its kept form, the fonts its runs name, and Pango's
// layout when the caller asked for it or the paragraph needs Pango's renderer (an opaque
// handle: draw it and give it back through the module).
struct ShapedParagraph {
  KeptParagraph paragraph;
  std::vector<KeptFont> fonts;
  void* layout = nullptr;
};

class TextShaper {
 public:
  // Starts fontconfig's set-up and Pango's font map on a thread of their own, so that the
  // first `shape` finds them ready. Optional; from the loop's thread.
  virtual void prepare() = 0;
  virtual ShapedParagraph shape(const TextLayoutRequest& request, bool keepLayout) = 0;
  // Draws a layout `shape` handed out, its top-left corner at the current point.
  virtual void draw(void* layout, cairo_t* cr) = 0;
  virtual void release(void* layout) = 0;
  // What fontconfig's lookups depend on, as the module's fontconfig sees them now: its
  // configuration files and their folders, and its font folders.
  virtual std::vector<std::string> lookupFiles() = 0;

 protected:
  ~TextShaper() = default;
};

// The module's one entry point, named by `kTextShaperEntry`.
using TextShaperEntry = TextShaper* (*)();
inline constexpr const char* kTextShaperEntry = "kelvanu_text_shaper";
inline constexpr const char* kTextShaperModule = "libkelvanu-pango-text.so";

// The module's shaper, opened on first use; nullptr, after one line on standard error, when
// it cannot be opened.
TextShaper* textShaper();

}  // namespace engine

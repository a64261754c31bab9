// SPDX-License-Identifier: GPL-3.0-or-later
// Where paragraphs get their layout: from the laid-out text kept across starts when it
// still holds, otherwise from the text module (Pango), whose result is then kept.
//
// The program names the file with `keepTextLayoutsIn` before its first paragraph; until
// then nothing is read or written and every paragraph is shaped by the module. A file
// that is missing, unreadable, damaged, or that no longer holds (see kept_text_layouts.h)
// is set aside whole: its paragraphs are shaped again and a fresh file written, shortly
// after (a task on the loop), in a temporary file renamed over the old one, mode 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/ui/text_shaper.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace engine {

// $XDG_CACHE_HOME/kelvanu/text-layouts, else ~/.cache/kelvanu/text-layouts; nullopt with
// neither an absolute XDG_CACHE_HOME nor HOME.
std::optional<std::filesystem::path> defaultTextLayoutsFile();

// Keeps laid-out text in `file` from now on (forgetting what was read before).
void keepTextLayoutsIn(std::filesystem::path file);

// Whether the kept file was read and still holds (reading it now if not yet): then
// nothing needs fontconfig's set-up ahead of time.
bool textLayoutsKeptFromEarlierStart();

// Writes the kept file now, if anything new was laid out since it was last written.
void saveTextLayoutsNow();

// What the paragraphs laid out so far (kept or shaped in this run) tell of the characters
// of `utf8`: false when one of them had no glyph in any font, true when each of them was
// drawn with a glyph, nullopt when some character is in none of them. Bytes that are not
// UTF-8 and white space ask for nothing.
std::optional<bool> laidOutTextShowsEveryCharacterOf(std::string_view utf8);

// A paragraph's layout as the store gives it: the kept form, a Cairo font for each of its
// runs (a reference the caller owns), and Pango's layout (owned, to give back through
// the module) when the paragraph needs Pango's renderer.
struct LaidOutText {
  enum class Source { Kept, Shaped };
  KeptParagraph paragraph;
  std::vector<cairo_scaled_font_t*> runFonts;
  void* pangoLayout = nullptr;
  Source source = Source::Shaped;
};

LaidOutText layOutText(const TextLayoutRequest& request);

// The Cairo font a kept font makes (a new reference); nullptr when Cairo cannot make it
// (its file gone or damaged).
cairo_scaled_font_t* makeKeptFont(const KeptFont& font);

}  // namespace engine

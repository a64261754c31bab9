// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/font_check.h"

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "engine/ui/text_layout_store.h"
#include "platform/run_loop.h"
#include "platform/translation.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// Long enough for the first frame to be on screen.
constexpr auto kCheckDelay = 1s;

}  // namespace

bool someFontHasEveryCharacterOf(std::string_view utf8) {
  FcCharSet* characters = FcCharSetCreate();
  const auto* bytes = reinterpret_cast<const FcChar8*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    FcChar32 character = 0;
    const int length = FcUtf8ToUcs4(bytes + at, &character, static_cast<int>(utf8.size() - at));
    // Bytes that are no UTF-8 stand for no glyph.
    if (length <= 0) {
      ++at;
      continue;
    }
    FcCharSetAddChar(characters, character);
    at += static_cast<std::size_t>(length);
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, characters);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // A listing with a character set gives the fonts that have all of it.
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(characters);
  return found;
}

void checkFontsSoon(std::string shownText) {
  platform::runLoop().addTimer(kCheckDelay, [text = std::move(shownText)] {
    // The paragraphs laid out so far know which characters had a glyph; fontconfig is
    // asked (and set up, if nothing has done it yet) only when they do not say.
    const std::optional<bool> shown = engine::laidOutTextShowsEveryCharacterOf(text);
    if (shown ? *shown : someFontHasEveryCharacterOf(text)) return;
    std::fprintf(stderr, "kelvanu: %s\n",
                 _("no installed font has the panel's letters (Ɓ ɓ Ɗ ɗ Ƴ ƴ ...), so the keys "
                   "show empty boxes; install the package fonts-liberation2"));
  });
}

}  // namespace host

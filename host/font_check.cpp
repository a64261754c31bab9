// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/font_check.h"

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>

#include "platform/run_loop.h"
#include "platform/translation.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// The letters of the panel's keys: Ɓ ɓ Ɗ ɗ À à Ñ ñ Ŋ ŋ Ã ã Ƴ ƴ É é Ë ë Ó ó Ŝ ŝ Ŧ ŧ.
constexpr FcChar32 kLetters[] = {0x181, 0x253, 0x18A, 0x257, 0xC0,  0xE0,  0xD1,  0xF1,
                                 0x14A, 0x14B, 0xC3,  0xE3,  0x1B3, 0x1B4, 0xC9,  0xE9,
                                 0xCB,  0xEB,  0xD3,  0xF3,  0x15C, 0x15D, 0x166, 0x167};
// Long enough for the first frame to be on screen.
constexpr auto kCheckDelay = 1s;

}  // namespace

bool someFontHasTheLetters() {
  FcCharSet* letters = FcCharSetCreate();
  for (FcChar32 letter : kLetters) FcCharSetAddChar(letters, letter);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, letters);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // A listing with a character set gives the fonts that have all of it.
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(letters);
  return found;
}

void checkLetterFontsSoon() {
  platform::runLoop().addTimer(kCheckDelay, [] {
    if (someFontHasTheLetters()) return;
    std::fprintf(stderr, "kelvanu: %s\n",
                 _("no installed font has the panel's letters (Ɓ ɓ Ɗ ɗ Ƴ ƴ ...), so the keys "
                   "show empty boxes; install the package fonts-liberation2"));
  });
}

}  // namespace host

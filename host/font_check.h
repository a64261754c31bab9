// SPDX-License-Identifier: GPL-3.0-or-later
// The check that some installed font has every character the panel's keys show (the text
// the UI library names, from its key table). Without one the keys show empty boxes, so the
// program says in one line on standard error which package to install. The check runs a
// moment after the start, off the way to the first frame, and is answered from the
// laid-out text when that covers every character (no font had a glyph for one of them:
// the keys show a box), otherwise by fontconfig.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether fontconfig knows a font that has every character of `utf8`.
bool someFontHasEveryCharacterOf(std::string_view utf8);
// Checks once, shortly after now, and reports a missing font.
void checkFontsSoon(std::string shownText);

}  // namespace host

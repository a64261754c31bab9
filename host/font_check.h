// SPDX-License-Identifier: GPL-3.0-or-later
// The check that some installed font has the panel's 24 letters. Without one the keys
// show empty boxes, so the program says in one line on standard error which package to
// install. The check runs a moment after the start, off the way to the first frame.
#pragma once

namespace host {

// Whether fontconfig knows a font that has every one of the 24 letters.
bool someFontHasTheLetters();
// Checks once, shortly after the program has started, and reports a missing font.
void checkLetterFontsSoon();

}  // namespace host

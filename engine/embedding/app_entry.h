// SPDX-License-Identifier: GPL-3.0-or-later
// How the UI library names its entry routine for the engine that loads it.
//
// One source file of the library writes `KELVANU_APP_ENTRY(main)`, where `main` is an
// asynchronous routine without arguments. The engine finds it by the symbol
// `kAppEntrySymbol` once the library is loaded, and starts it on the event loop without
// waiting for it.
//
// It may also write `KELVANU_APP_TEXT(shown, typed)`, two functions returning UTF-8
// strings: the text its keys show and the text they type. The host learns from these, and
// from nothing else, which glyphs its fonts must have and which characters the keyboard
// will be asked for, so that the UI's key table stays the one place where they are written.
#pragma once

#include <string>

#include "engine/core/task.h"

namespace engine {

inline constexpr char kAppEntrySymbol[] = "kelvanuAppEntry";
using AppEntry = void (*)();

inline constexpr char kAppTextSymbol[] = "kelvanuAppText";
// Both strings live as long as the library.
struct AppText {
  const char* shown;
  const char* typed;
};
using AppTextSource = AppText (*)();

}  // namespace engine

#define KELVANU_APP_ENTRY(routine)                                           \
  extern "C" __attribute__((visibility("default"))) void kelvanuAppEntry() { \
    ::engine::spawn(routine());                                              \
  }

#define KELVANU_APP_TEXT(shownText, typedText)                                           \
  extern "C" __attribute__((visibility("default"))) ::engine::AppText kelvanuAppText() { \
    static const std::string shown = shownText();                                        \
    static const std::string typed = typedText();                                        \
    return {shown.c_str(), typed.c_str()};                                               \
  }

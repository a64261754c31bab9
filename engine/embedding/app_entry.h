// SPDX-License-Identifier: GPL-3.0-or-later
// How the UI library names its entry routine for the engine that loads it.
//
// One source file of the library writes `KELVANU_APP_ENTRY(main)`, where `main` is an
// asynchronous routine without arguments. The engine finds it by the symbol
// `kAppEntrySymbol` once the library is loaded, and starts it on the event loop without
// waiting for it.
#pragma once

#include "engine/core/task.h"

namespace engine {

inline constexpr char kAppEntrySymbol[] = "kelvanuAppEntry";
using AppEntry = void (*)();

}  // namespace engine

#define KELVANU_APP_ENTRY(routine)                                                    \
  extern "C" __attribute__((visibility("default"))) void kelvanuAppEntry() {          \
    ::engine::spawn(routine());                                                       \
  }

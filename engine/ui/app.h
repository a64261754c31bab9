// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell: the settings an application is described with (title, theme,
// locales, debug banner) around its home view.
//
// The shell gives every text below it the theme's body text style as the default
// (`Theme::bodyText`, by default `kDefaultBodyTextStyle`), and shows a "DEBUG" ribbon in
// the top-right corner when `debugShowCheckedModeBanner` is on.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/event_loop.h"
#include "engine/ui/text_style.h"
#include "engine/ui/view.h"

namespace engine {

enum class Brightness { Light, Dark };

struct Theme {
  Brightness brightness = Brightness::Light;
  // The current (third-generation) design rules: their colours, shapes and text styles.
  bool useMaterial3 = true;
  TextStyle bodyText = kDefaultBodyTextStyle;

  // The default light theme.
  static Theme light() { return {}; }
  friend bool operator==(const Theme&, const Theme&) = default;
};

struct Locale {
  std::string languageCode{};
  std::string countryCode{};
  friend bool operator==(const Locale&, const Locale&) = default;
};

struct AppOptions {
  std::string title{};
  Theme theme = Theme::light();
  // How long a change of theme is to take to show.
  // FIXME: a new theme shows at once; nothing animates it yet.
  Duration themeAnimationDuration = std::chrono::milliseconds(200);
  std::vector<Locale> supportedLocales = {{"en", "US"}};
  bool debugShowCheckedModeBanner = true;
  ViewPtr home{};
};

ViewPtr App(AppOptions options);

}  // namespace engine

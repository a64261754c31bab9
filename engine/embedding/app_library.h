// SPDX-License-Identifier: GPL-3.0-or-later
// The UI library, loaded from the bundle.
//
// It is loaded by its absolute path inside the bundle only, never through the library
// search path or the working directory, so nothing outside the bundle can stand in for it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/embedding/app_entry.h"
#include "platform/status.h"

namespace engine {

class AppLibrary {
 public:
  // Loads the library at `absolutePath` and finds its entry, or says why it cannot.
  static platform::Result<std::unique_ptr<AppLibrary>> load(const std::string& absolutePath);
  ~AppLibrary();
  AppLibrary(const AppLibrary&) = delete;
  AppLibrary& operator=(const AppLibrary&) = delete;

  AppEntry entry() const { return entry_; }
  // The text the library's keys show and type (UTF-8); empty when it names none.
  const std::string& shownText() const { return shownText_; }
  const std::string& typedText() const { return typedText_; }

 private:
  AppLibrary(AppEntry entry, std::string shown, std::string typed)
      : entry_(entry), shownText_(std::move(shown)), typedText_(std::move(typed)) {}
  AppEntry entry_;
  std::string shownText_;
  std::string typedText_;
};

}  // namespace engine

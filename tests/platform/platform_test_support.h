// SPDX-License-Identifier: GPL-3.0-or-later
// What the platform tests share: a virtual-clock loop, a fresh headless desktop, and a
// throw-away bundle folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/event_loop.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/headless/headless_backend.h"

namespace platform::testing {

class PlatformTest : public ::testing::Test {
 public:
  // A property list naming `nib` as the interface file (and no UI library).
  static std::string plistNaming(const std::string& nib) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "  <key>NSMainNibFile</key>\n  <string>" +
           nib + "</string>\n</dict>\n</plist>\n";
  }

 protected:
  PlatformTest() : desk(headless::HeadlessBackend::install()) {}
  ~PlatformTest() override {
    NSApp().resetForTesting();
    NSBundle::setMainBundlePath("");
    if (!bundleDir_.empty()) std::filesystem::remove_all(bundleDir_);
  }

  // A new empty bundle folder, made the main bundle.
  std::filesystem::path makeBundle() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id keeps apart the same test run at once from two build trees.
    bundleDir_ = std::filesystem::temp_directory_path() /
                 ("kelvanu-platform-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(bundleDir_);
    std::filesystem::create_directories(bundleDir_);
    NSBundle::setMainBundlePath(bundleDir_.string());
    return bundleDir_;
  }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(bundleDir_ / name) << text;
  }

  int launch() {
    char program[] = "kelvanu";
    char* argv[] = {program, nullptr};
    return NSApplicationMain(1, argv);
  }

  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  headless::HeadlessBackend& desk;

 private:
  std::filesystem::path bundleDir_;
};

}  // namespace platform::testing

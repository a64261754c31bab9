// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start when its UI library fails: the entry routine throws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/host/host_test_support.h"
#include "tests/platform/end_like_the_program.h"

namespace host::testing {
namespace {

// Launches a bundle whose UI library throws from its entry routine, in a child process, and
// compares the whole of its standard error and its exit status.
class UILibraryFaultsTest : public HostTest {};

TEST_F(UILibraryFaultsTest, AnEntryThatThrowsIsNamedInOneLineAndEndsTheProgram) {
  auto dir = makeBundle(programInterfaceFile());
  // Without overwrite_existing, copy_file() would throw if the bundle already held a libApp.so.
  std::filesystem::copy_file(HOST_TEST_THROWING_UI_LIBRARY, dir / "libApp.so",
                             std::filesystem::copy_options::overwrite_existing);
  // The escape byte of the exception's message comes out as "?", while the printable "[2J" after
  // it stays as text.
  const std::string expected = "kelvanu: " + (dir / "libApp.so").string() +
                               ": the UI library's entry routine failed: no UI today ?[2J\n";
  EXPECT_EXIT(platform::testing::endLikeTheProgram(launch()), ::testing::ExitedWithCode(1),
              ::testing::Truly([&](const std::string& output) { return output == expected; }));
}

}  // namespace
}  // namespace host::testing

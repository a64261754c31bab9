// SPDX-License-Identifier: GPL-3.0-or-later
// `fuzzCheck`: what a fuzz target asserts about its input's handling.
//
// A failed check prints what went wrong and aborts, which libFuzzer reports as a crash
// and saves the input that caused it. It is on in every build type, unlike assert().
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvanu::fuzz {

inline void fuzzCheck(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace kelvanu::fuzz

// SPDX-License-Identifier: GPL-3.0-or-later
// The few Core Foundation notions the host uses: opaque objects released by hand, and a
// dictionary of options.
//
// Every object a Create function returns is released exactly once with `CFRelease`.
// Releasing null does nothing; releasing an object twice, or something that is not an
// object, stops the program with an assertion.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace platform {

using CFTypeRef = const void*;

void CFRelease(CFTypeRef object);

// A dictionary of options, as the accessibility check reads it.
using CFDictionary = std::map<std::string, bool, std::less<>>;

// How many objects were created and not released yet (for tests of resource handling).
std::size_t CFLiveObjectCount();

namespace detail {
// The bookkeeping behind CFRelease, for the Create functions.
void registerLiveObject(CFTypeRef object, std::function<void()> destroy);
}  // namespace detail

}  // namespace platform

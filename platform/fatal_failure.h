// SPDX-License-Identifier: GPL-3.0-or-later
// A failure the program cannot go on after: the window system's connection lost, no
// window system to start on, a bundle or UI library that cannot start.
//
// The code that meets one reports it here and carries on as best it can; reporting stops
// the run loop, `NSApplicationMain` then returns 1, and only the program's entry says the
// reason on one line and ends the process. Nothing below the program ever ends it.
#pragma once

#include <string>

namespace platform {

// Keeps the first reason reported (one line, without the program's name) and stops the
// run loop. Safe from an Xlib or libwayland error callback: it only stores and sets a flag.
void reportFatalFailure(std::string reason);

// The first reason reported, or empty when nothing was.
const std::string& fatalFailure();
bool hasFatalFailure();

// Forgets the reported failure, for tests that run several programs in one process.
void clearFatalFailureForTesting();

}  // namespace platform

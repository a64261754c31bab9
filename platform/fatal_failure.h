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

// The run ends for a reason that is no failure: kept as the first reason, as a failure's
// would be, the run loop stops and `NSApplicationMain` returns 0; the program says the
// reason on one line. A failure reported after it (a teardown meeting a window system
// that is going away too) changes neither the reason nor the status.
void reportEnding(std::string reason);

// The reason of the failure reported first, or empty when no failure came first.
const std::string& fatalFailure();
bool hasFatalFailure();

// The reason of the ending reported first, or empty when no ending came first.
const std::string& ending();

// A failure or an ending was reported: the run is over, and what its teardown is refused
// follows from that, so it goes unsaid.
bool isRunEnding();

// Forgets the reported failure, for tests that run several programs in one process.
void clearFatalFailureForTesting();

}  // namespace platform

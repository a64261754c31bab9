// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fatal_failure.h"

#include <utility>

#include "platform/run_loop.h"

namespace platform {
namespace {

// Holds one process-wide report, a kind and a reason, which the first failure or ending fills and
// later ones leave alone. The queries answer from it, and each report also asks the run loop to
// quit if there is one.
enum class Reported { Nothing, Failure, Ending };

struct FirstReport {
  Reported kind = Reported::Nothing;
  std::string reason;
};

FirstReport& first() {
  static FirstReport report;
  return report;
}

const std::string& reasonOf(Reported kind) {
  // Static, so the reference returned stays valid when the kind does not match.
  static const std::string none;
  return first().kind == kind ? first().reason : none;
}

void report(Reported kind, std::string reason) {
  if (first().kind == Reported::Nothing) {
    first().kind = kind;
    first().reason = std::move(reason);
  }
  if (hasRunLoop()) runLoop().quit();
}

}  // namespace

void reportFatalFailure(std::string reason) {
  report(Reported::Failure, std::move(reason));
}

void reportEnding(std::string reason) {
  report(Reported::Ending, std::move(reason));
}

const std::string& fatalFailure() {
  return reasonOf(Reported::Failure);
}

bool hasFatalFailure() {
  return first().kind == Reported::Failure;
}

const std::string& ending() {
  return reasonOf(Reported::Ending);
}

bool isRunEnding() {
  return first().kind != Reported::Nothing;
}

void clearFatalFailureForTesting() {
  first() = FirstReport{};
}

}  // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
// A UI library whose entry routine throws before its UI starts, with bytes in the message
// that must not reach a terminal raw.
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) void kelvanuAppEntry() {
  throw std::runtime_error("no UI today \x1b[2J");
}

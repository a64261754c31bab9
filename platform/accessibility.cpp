// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/accessibility.h"

#include "platform/backend.h"

namespace platform {

bool AXIsProcessTrusted() {
  return backend().isProcessTrusted();
}

bool AXIsProcessTrustedWithOptions(const CFDictionary& options) {
  bool trusted = backend().isProcessTrusted();
  auto prompt = options.find(kAXTrustedCheckOptionPrompt);
  if (!trusted && prompt != options.end() && prompt->second) backend().showTrustPrompt();
  return trusted;
}

}  // namespace platform

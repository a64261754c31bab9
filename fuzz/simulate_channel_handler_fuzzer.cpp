// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a message on the simulate channel, answered by the application
// delegate. A "paste" whose arguments are a map with text keys and a text "char" types
// that text as one key-down and one key-up event; every other "paste" is not implemented
// and types nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/channels/host_method_channel.h"
#include "fuzz/channel_fuzz_rig.h"
#include "host/app_delegate.h"
#include "platform/application.h"
#include "platform/headless/headless_backend.h"
#include "protocol/simulate_channel.h"

namespace {

using namespace platform;
using kelvanu::fuzz::ChannelFuzzRig;
using kelvanu::fuzz::fuzzCheck;
namespace simulate = protocol::simulate_channel;

// UTF-16 back to UTF-8; unpaired surrogates give U+FFFD, which no valid input produces.
std::string toUtf8(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// The text a well-formed "paste" asks to type, or null.
const std::string* pastedText(const engine::MethodCall& call) {
  if (call.method != simulate::kPaste || !call.arguments.isMap()) return nullptr;
  for (const auto& [key, value] : call.arguments.asMap())
    if (!key.isString()) return nullptr;
  const engine::Value* text = call.arguments.find(simulate::kChar);
  return text && text->isString() ? &text->asString() : nullptr;
}

// A fresh desktop for every input, so that a crash reproduces from its input alone.
struct SimulateDesk {
  SimulateDesk() : desk(headless::HeadlessBackend::install()) {
    std::weak_ptr<host::AppDelegate> weak = delegate;
    engine::HostMethodChannel(simulate::kName, rig.messenger())
        .setMethodCallHandler([weak](const engine::MethodCall& call, engine::MethodResult& result) {
          host::AppDelegate::handleSimulateCall(weak, call, result);
        });
  }
  ~SimulateDesk() { NSApp().resetForTesting(); }

  // First, so that the loop exists before the platform asks for one.
  ChannelFuzzRig rig{simulate::kName};
  headless::HeadlessBackend& desk;
  std::shared_ptr<host::AppDelegate> delegate = std::make_shared<host::AppDelegate>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SimulateDesk world;
  auto reply = world.rig.send(std::span<const std::uint8_t>(data, size));
  const auto& posted = world.desk.postedKeyEvents();

  const std::string* text = reply.call.ok() ? pastedText(reply.call.value()) : nullptr;
  if (!text) {
    fuzzCheck(posted.empty(), "only a well-formed paste types anything");
    if (reply.call.ok() && reply.call.value().method == simulate::kPaste)
      fuzzCheck(reply.envelope.isNotImplemented(), "a malformed paste is not implemented");
    return 0;
  }
  fuzzCheck(reply.envelope.isSuccess() && reply.envelope.result.isNull(), "a paste answers null");
  fuzzCheck(posted.size() == 2 && posted[0].keyDown && !posted[1].keyDown,
            "a paste types one key-down and one key-up");
  for (const auto& event : posted)
    fuzzCheck(toUtf8(event.units) == *text, "the keystroke carries exactly the pasted text");
  return 0;
}

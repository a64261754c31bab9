// SPDX-License-Identifier: GPL-3.0-or-later
// `ChannelFuzzRig`: sends a fuzz input as the raw bytes of one message on a host channel,
// the way the UI's messages arrive, and checks the reply every host channel owes.
//
// The channel's handler is installed with `HostMethodChannel` on the rig's messenger, so
// the method codec's decoding is part of what is fuzzed. The loop runs on the virtual
// clock and the platform on the headless backend: nothing reaches a real desktop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/channels/binary_messenger.h"
#include "engine/codec/method_codec.h"
#include "engine/core/event_loop.h"
#include "fuzz/fuzz_check.h"

namespace kelvanu::fuzz {

// The process's one loop: the platform keeps a reference to the first loop made.
inline engine::EventLoop& fuzzLoop() {
  static auto* loop = new engine::EventLoop(engine::EventLoop::ClockKind::Virtual);
  return *loop;
}

struct ChannelReply {
  // Whether the bytes decoded as a method call; when they did, the call.
  engine::DecodeResult<engine::MethodCall> call;
  engine::Envelope envelope;
};

class ChannelFuzzRig {
 public:
  explicit ChannelFuzzRig(std::string channel) : channel_(std::move(channel)) { (void)fuzzLoop(); }

  engine::BinaryMessenger& messenger() { return messenger_; }

  // Sends `bytes` and runs the loop until the reply is in. Aborts unless the reply is a
  // whole envelope, and the not-implemented one for bytes that are no method call.
  ChannelReply send(std::span<const std::uint8_t> bytes) {
    auto task = messenger_.send(channel_, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    fuzzLoop().runUntilIdle();
    fuzzCheck(task.done(), "every message is answered once the loop is idle");
    std::vector<std::uint8_t> reply;
    try {
      reply = std::move(task).result();
    } catch (...) {
      fuzzCheck(false, "the host channel replied, rather than failing the send");
    }
    auto envelope = engine::decodeEnvelope(reply);
    fuzzCheck(envelope.ok(), "the reply is a whole envelope");
    auto call = engine::decodeMethodCall(bytes);
    if (!call.ok())
      fuzzCheck(envelope.value().isNotImplemented(),
                "bytes that are no method call get the not-implemented reply");
    return ChannelReply{std::move(call), std::move(envelope).value()};
  }

 private:
  std::string channel_;
  engine::BinaryMessenger messenger_;
};

}  // namespace kelvanu::fuzz

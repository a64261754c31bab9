// SPDX-License-Identifier: GPL-3.0-or-later
// `MethodChannel`: the UI side of a named method channel, which calls methods on the host
// with the standard method codec.
//
// `invokeMethod` gives the result of the call, or fails with an exception whose text says
// what went wrong: `PlatformException` for an error reply, `MissingPluginException` for
// the not-implemented reply and for a channel without handler (told apart by `kind()`),
// `CodecException` for arguments that cannot be encoded or a reply that does not decode.
// Every failure comes through the task, never from the call itself. The channel object
// may be dropped while a call is under way.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/codec/value.h"
#include "engine/core/task.h"

namespace engine {

// The host answered with an error envelope.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::optional<std::string> message, Value details);

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const Value& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  Value details_;
};

// Nothing on the host side handles the call.
class MissingPluginException : public std::runtime_error {
 public:
  enum class Kind {
    NotImplemented,  // The handler answered with the not-implemented reply.
    NoHandler,       // No handler was registered on the channel.
  };

  MissingPluginException(Kind kind, std::string channel, std::string method);

  Kind kind() const { return kind_; }
  const std::string& channel() const { return channel_; }
  const std::string& method() const { return method_; }

 private:
  Kind kind_;
  std::string channel_;
  std::string method_;
};

// The arguments could not be encoded, or the reply's bytes are not an envelope of the
// standard method codec.
class CodecException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MethodChannel {
 public:
  // On the default messenger, looked up at each call.
  explicit MethodChannel(std::string name);
  MethodChannel(std::string name, BinaryMessenger& messenger);

  const std::string& name() const { return name_; }

  Task<Value> invokeMethod(std::string method, Value arguments = {}) const;

 private:
  std::string name_;
  BinaryMessenger* messenger_ = nullptr;
};

}  // namespace engine

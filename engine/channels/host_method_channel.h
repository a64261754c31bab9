// SPDX-License-Identifier: GPL-3.0-or-later
// `HostMethodChannel`: the host side of a named method channel, which answers the UI's
// method calls with the standard method codec.
//
// Every call gets exactly one reply, given before its handler returns: the handler
// answers through its `MethodResult` with one of success, error or notImplemented; a
// handler that returns without answering sends the not-implemented reply, and one that
// throws sends an error reply with code "error". Bytes that do not decode as a method
// call get the not-implemented reply without reaching the handler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/channels/binary_messenger.h"
#include "engine/codec/method_codec.h"
#include "engine/codec/value.h"

namespace engine {

// The one reply to one method call. A second reply is a programming error and stops the
// process with a message naming the channel and the method.
class MethodResult {
 public:
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const Value& result = {});
  void error(std::string_view code, const std::optional<std::string>& message = {},
             const Value& details = {});
  void notImplemented();

  bool hasReplied() const { return replied_; }

 private:
  friend class HostMethodChannel;
  MethodResult(std::string_view channel, std::string_view method,
               const BinaryMessenger::Reply& reply)
      : channel_(channel), method_(method), reply_(reply) {}
  void send(std::vector<std::uint8_t> envelope);

  std::string_view channel_;
  std::string_view method_;
  const BinaryMessenger::Reply& reply_;
  bool replied_ = false;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult& result)>;

class HostMethodChannel {
 public:
  HostMethodChannel(std::string name, BinaryMessenger& messenger);

  const std::string& name() const { return name_; }

  // Installs the handler in the messenger under the channel's name, where it stays when
  // this object is dropped; an empty handler removes it.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  std::string name_;
  BinaryMessenger& messenger_;
};

}  // namespace engine

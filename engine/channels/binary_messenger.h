// SPDX-License-Identifier: GPL-3.0-or-later
// `BinaryMessenger`: named channels of raw bytes between the UI and the host.
//
// Each channel name has at most one handler. `send` never runs a handler from inside the
// caller: the message is posted as a task on the event loop, the handler runs in that
// task, and its reply is posted back as another task. Handlers therefore run one at a
// time, in the order the messages were sent. A message that finds no handler when its
// turn comes fails with `NoHandlerError`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/task.h"

namespace engine {

// No handler was set on the channel when the message was delivered.
class NoHandlerError : public std::runtime_error {
 public:
  explicit NoHandlerError(const std::string& channel);
  const std::string& channel() const { return channel_; }

 private:
  std::string channel_;
};

// The handler let go of its reply without ever calling it.
class NoReplyError : public std::runtime_error {
 public:
  explicit NoReplyError(const std::string& channel);
  const std::string& channel() const { return channel_; }

 private:
  std::string channel_;
};

class BinaryMessenger {
 public:
  // Call exactly once: a second call is a programming error and stops the process.
  // Dropping every copy without calling it fails the send with `NoReplyError`.
  using Reply = std::function<void(std::vector<std::uint8_t> reply)>;
  // `message` is valid only during the call; the reply may come later.
  using Handler = std::function<void(std::span<const std::uint8_t> message, Reply reply)>;

  BinaryMessenger();
  ~BinaryMessenger();
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  // Replaces the channel's handler; an empty handler removes it.
  void setMessageHandler(std::string channel, Handler handler);
  bool hasMessageHandler(std::string_view channel) const;

  // The reply's bytes; fails with `NoHandlerError` or `NoReplyError`.
  Task<std::vector<std::uint8_t>> send(std::string channel, std::vector<std::uint8_t> message);

 private:
  struct Handlers {
    std::map<std::string, std::shared_ptr<const Handler>, std::less<>> byChannel;
  };
  // Shared with messages in flight, which skip their handler once the messenger is gone.
  std::shared_ptr<Handlers> handlers_;
};

// The messenger that UI-side channels made without one use: the one the engine set when
// it started, or else a process-wide messenger with no handlers at all.
BinaryMessenger& defaultBinaryMessenger();
// Null restores the messenger with no handlers. The messenger must outlive its use.
void setDefaultBinaryMessenger(BinaryMessenger* messenger);

}  // namespace engine

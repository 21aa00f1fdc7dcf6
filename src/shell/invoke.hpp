// One call from the page, as the shell hands it to the application's invoke handler,
// and the handle that answers it. The shell knows nothing of the application's commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"

namespace quorvel::shell {

using Json = nlohmann::ordered_json;
using BytePayload = std::vector<std::uint8_t>;
using Payload = std::variant<Json, BytePayload>;

// Answers a page call. Exactly one of resolve/reject takes effect; later calls are ignored.
// Thread-safe: may be answered from any thread; the answer reaches the page in the event loop.
class ReplyHandle {
 public:
  virtual ~ReplyHandle() = default;
  virtual void resolve(std::string json_text) = 0;
  virtual void reject(std::string error_text) = 0;
};

// Sends messages to one page-side channel callback, in order. Thread-safe.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::uint32_t channel_id, std::string json_text) = 0;
};

class Channel {
 public:
  Channel() = default;
  Channel(std::uint32_t id, std::shared_ptr<ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}
  std::uint32_t id() const { return id_; }
  void send(const Json& message) const {
    if (sink_) sink_->send(id_, message.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

 private:
  std::uint32_t id_ = 0;
  std::shared_ptr<ChannelSink> sink_;
};

struct InvokeRequest {
  std::string command;
  Payload payload;
  std::shared_ptr<ReplyHandle> reply;
  // The application behind the web view the call came from.
  std::shared_ptr<const AppHandle> app;
  // Where channel messages for this call's web view go.
  std::shared_ptr<ChannelSink> channels;
};

// Returns true when the handler took the call (it then answers it); false when the
// name is not one of its commands (the shell answers "Command {} not found").
using InvokeHandler = std::function<bool(InvokeRequest)>;

}  // namespace quorvel::shell

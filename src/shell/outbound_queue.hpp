// Everything the host sends to one page, in order: call replies and channel messages.
// Any thread may push; the backend drains the queue on the event-loop thread and hands
// the page one batch per drain. Channel messages are numbered per channel at push time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/invoke.hpp"

namespace quorvel::shell {

class OutboundQueue : public ChannelSink, public std::enable_shared_from_this<OutboundQueue> {
 public:
  // `wake` is called (from any thread) when the queue went from empty to non-empty.
  explicit OutboundQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push_reply(std::uint64_t call_id, bool ok, std::string text);
  void send(std::uint32_t channel_id, std::string json_text) override;

  // Takes everything queued so far as the script argument of __batch (a JSON array text),
  // or an empty string when nothing is queued.
  std::string drain();

 private:
  void push(std::string item);
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<std::string> items_;
  std::map<std::uint32_t, std::uint64_t> next_seq_;
};

}  // namespace quorvel::shell

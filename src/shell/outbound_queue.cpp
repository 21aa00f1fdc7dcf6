/*
 * Collects replies (tag 0) and channel messages (tag 1) as JSON texts, which drain joins into one
 * array. Only the step from empty to non-empty calls wake, so a burst needs one wake.
 */
#include "shell/outbound_queue.hpp"

namespace quorvel::shell {
namespace {

std::string as_js_string(const std::string& text) {
  // Invalid UTF-8 is replaced, since a strict dump would throw.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void OutboundQueue::push(std::string item) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = items_.empty();
    items_.push_back(std::move(item));
  }
  // Called after the lock is released, so wake may itself drain the queue.
  if (was_empty && wake_) wake_();
}

void OutboundQueue::push_reply(std::uint64_t call_id, bool ok, std::string text) {
  push("[0," + std::to_string(call_id) + "," + (ok ? "true" : "false") + "," + as_js_string(text) + "]");
}

void OutboundQueue::send(std::uint32_t channel_id, std::string json_text) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    // Number and queue position are taken under one lock, so message 1 cannot be queued before
    // message 0.
    const std::uint64_t seq = next_seq_[channel_id]++;
    was_empty = items_.empty();
    items_.push_back("[1," + std::to_string(channel_id) + "," + std::to_string(seq) + "," + as_js_string(json_text) +
                     "]");
  }
  if (was_empty && wake_) wake_();
}

std::string OutboundQueue::drain() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(items_);
  }
  if (taken.empty()) return {};
  std::string out = "[";
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i) out.push_back(',');
    out.append(taken[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace quorvel::shell

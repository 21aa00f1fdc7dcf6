/*
 * Passes lines through a queue whose contents, byte count and closing flags share one mutex.
 * Sending and closing the sender wake a waiting receiver, which takes queued lines before it
 * learns of the close.
 */
#include "line_channel.hpp"

namespace quorvel::mcp {

bool LineChannel::send(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return false;
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    // The newest line stays even when it alone exceeds the byte limit. With a limit of 10, a
    // queued 6-byte line is dropped when a 20-byte one arrives, and the latter remains.
    while (lines_.size() > 1 && (lines_.size() > max_lines_ || bytes_ > max_bytes_)) {
      bytes_ -= lines_.front().size();
      lines_.pop_front();
      ++dropped_;
    }
  }
  ready_.notify_one();
  return true;
}

void LineChannel::close_sender(std::string failure) {
  {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    close_failure_ = std::move(failure);
  }
  ready_.notify_all();
}

LineChannel::Receive LineChannel::receive_until(Clock::time_point deadline, std::string& line) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_until(lock, deadline, [this] { return !lines_.empty() || sender_closed_; })) {
    return Receive::timeout;
  }
  if (lines_.empty()) return Receive::closed;
  line = std::move(lines_.front());
  lines_.pop_front();
  // Counted from the moved-to string, since the queue's own entry is gone by now.
  bytes_ -= line.size();
  return Receive::line;
}

void LineChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  lines_.clear();
  bytes_ = 0;
}

bool LineChannel::sender_closed() const {
  std::lock_guard lock(mutex_);
  return sender_closed_;
}

std::string LineChannel::close_failure() const {
  std::lock_guard lock(mutex_);
  return close_failure_;
}

std::size_t LineChannel::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::size_t LineChannel::queued_lines() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

}  // namespace quorvel::mcp

// The line queue between a session's reader thread (the one sender) and the session (the
// one receiver). Bounded: past `max_lines` or `max_bytes` the oldest queued lines are
// dropped, so a chatty server cannot grow the host's memory between requests.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace quorvel::mcp {

class LineChannel {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Receive { line, timeout, closed };

  LineChannel(std::size_t max_lines, std::size_t max_bytes) : max_lines_(max_lines), max_bytes_(max_bytes) {}

  // Sender side. False when the receiver is gone (the sender should stop).
  bool send(std::string line);
  // `failure`, when not empty, is what the receiver is told once the queue is drained.
  void close_sender(std::string failure = {});

  // Receiver side: the next line, or timeout at `deadline`, or closed once the sender is
  // gone and the queue is empty.
  Receive receive_until(Clock::time_point deadline, std::string& line);
  void close_receiver();

  bool sender_closed() const;
  std::string close_failure() const;
  std::size_t dropped_lines() const;
  std::size_t queued_lines() const;

 private:
  const std::size_t max_lines_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
  bool sender_closed_ = false;
  std::string close_failure_;
  bool receiver_closed_ = false;
};

}  // namespace quorvel::mcp

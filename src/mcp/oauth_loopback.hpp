// The loopback listener of one OAuth sign-in: a TCP listener on 127.0.0.1 whose thread
// serves exactly one redirect, or closes itself when nobody connects before its deadline.
// Thread-safe; the owner calls cancel() and join() before dropping it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "quorvel/result.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel::mcp {

// What the browser receives after a good redirect (148 bytes).
extern const std::string_view kLoopbackResponse;

struct CallbackValues {
  std::string code;
  std::string state;
};

// Reads the code and state from the first line of an HTTP request. Fails with the
// "error" parameter's decoded value, or "mcp_oauth_callback_invalid".
Result<CallbackValues> parse_oauth_callback(std::string_view request);

class LoopbackListener {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the listener and starts its thread; it closes itself at `deadline` unless a
  // connection came first (extend_deadline moves the deadline later).
  static Result<std::shared_ptr<LoopbackListener>> open(Clock::time_point deadline,
                                                        std::chrono::milliseconds read_timeout);
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }

  void extend_deadline(Clock::time_point deadline);

  // The listener's outcome: the code and state, or an error text. nullopt when `deadline`
  // passes first; an error "mcp_oauth_timeout" when the listener ended without a result.
  std::optional<Result<CallbackValues>> wait_result(Clock::time_point deadline);

  bool done() const;
  void cancel();
  void join();

 private:
  LoopbackListener(UniqueFd listener, std::uint16_t port, Clock::time_point deadline,
                   std::chrono::milliseconds read_timeout, UniqueFd wake_read, UniqueFd wake_write);
  void run();
  std::optional<Result<CallbackValues>> serve_one(const UniqueFd& conn);
  void finish(std::optional<Result<CallbackValues>> result);

  UniqueFd listener_;
  const std::uint16_t port_;
  const std::chrono::milliseconds read_timeout_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point deadline_;
  bool done_ = false;
  std::optional<Result<CallbackValues>> result_;
  std::thread thread_;
};

}  // namespace quorvel::mcp

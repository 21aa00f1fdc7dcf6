// Splits a child's output, read in pieces of any size, into lines. One line may be at most
// `max_line_bytes` long (without its line feed): a child that writes without ever ending a
// line cannot grow the host's memory past that.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::mcp {

class LineFramer {
 public:
  enum class Step {
    kMore,     // ready for the next piece
    kStopped,  // `deliver` answered false
    kTooLong,  // a line grew past the bound; nothing more is framed
  };
  // Receives each complete line without its line feed; false stops the framing.
  using Deliver = std::function<bool(std::string line)>;

  explicit LineFramer(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

  // Takes the next piece of output and delivers every line it completes.
  Step feed(std::string_view bytes, const Deliver& deliver);
  // At the end of the output: delivers the last line when it has no line feed (and is not empty).
  void finish(const Deliver& deliver);

 private:
  const std::size_t max_line_bytes_;
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
};

}  // namespace quorvel::mcp

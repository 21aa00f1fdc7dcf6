/*
 * Cuts appended output into lines held in one buffer; finished lines are erased together once the
 * loop ends.
 */
#include "line_framer.hpp"

#include <algorithm>

namespace quorvel::mcp {

LineFramer::Step LineFramer::feed(std::string_view bytes, const Deliver& deliver) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    // Searching resumes past bytes already scanned: after "ab", the piece "c\nd" is searched from
    // index 2 and delivers "abc".
    const std::size_t lf = pending_.find('\n', std::max(start, scanned_));
    if (lf == std::string::npos) break;
    if (lf - start > max_line_bytes_) return Step::kTooLong;
    if (!deliver(pending_.substr(start, lf - start))) return Step::kStopped;
    start = lf + 1;
    scanned_ = start;
  }
  pending_.erase(0, start);
  scanned_ = pending_.size();
  return pending_.size() > max_line_bytes_ ? Step::kTooLong : Step::kMore;
}

void LineFramer::finish(const Deliver& deliver) {
  if (!pending_.empty()) deliver(std::move(pending_));
  pending_.clear();
  scanned_ = 0;
}

}  // namespace quorvel::mcp

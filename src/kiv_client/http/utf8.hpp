// UTF-8 scan for streamed body text: the longest valid prefix, and whether what stops it
// is an invalid sequence or only an incomplete one at the very end of what arrived so far.
// (Lossy decoding and trimming are quorvel/utf8.hpp.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::kiv_client {

struct Utf8Scan {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence at valid_up_to; none when the text is valid or ends
  // in an incomplete sequence.
  std::optional<std::size_t> error_length;
};

Utf8Scan scan_utf8(std::string_view bytes);

}  // namespace quorvel::kiv_client

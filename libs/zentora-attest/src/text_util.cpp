#include "text_util.hpp"

#include "quorvel/utf8.hpp"

namespace zentora_attest::detail {

std::string_view trim_unicode_space(std::string_view text) {
  if (quorvel::utf8::is_valid(text)) return quorvel::utf8::trim_white_space(text);
  return trim_ascii_space(text);
}

}  // namespace zentora_attest::detail

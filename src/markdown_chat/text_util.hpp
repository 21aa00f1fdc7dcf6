// Text helpers of the chat store: Unicode white space, UTF-8 checks, ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::markdown_chat::text {

// Decodes the UTF-8 sequence at `pos`; on malformed input returns false.
bool decode_utf8(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& len);
bool is_valid_utf8(std::string_view s);
// Replaces every malformed sequence by U+FFFD.
std::string utf8_lossy(std::string_view s);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);
std::string_view trim_unicode(std::string_view s);
std::string_view trim_unicode_start(std::string_view s);
std::string_view trim_unicode_end(std::string_view s);
// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);

std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ends_with(std::string_view s, std::string_view suffix);

// Number of code points; the prefix of the first n code points.
std::size_t count_code_points(std::string_view s);
std::string_view first_code_points(std::string_view s, std::size_t n);

}  // namespace quorvel::markdown_chat::text

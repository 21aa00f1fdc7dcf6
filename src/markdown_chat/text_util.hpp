// ASCII text helpers of the chat store. UTF-8 checks, decoding, code-point counting and
// Unicode white space are the shared quorvel/utf8.hpp.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::markdown_chat::text {

std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace quorvel::markdown_chat::text

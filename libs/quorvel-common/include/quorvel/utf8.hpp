// UTF-8 checks and Unicode white-space trimming, shared by every module that takes
// text from files, pipes or the page.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::utf8 {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid(std::string_view text);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart).
std::string to_valid_lossy(std::string_view bytes);

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` (well-formed UTF-8) without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace quorvel::utf8

// UTF-8 checks, decoding, code-point counting and Unicode white-space trimming, shared by
// every module that takes text from files, pipes or the page.
//
// Well-formed means: shortest form only (no overlong encodings), no surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::utf8 {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes, 1..4
};

// The code point of the well-formed sequence that starts at byte `pos` of `text`;
// std::nullopt when the bytes there are ill-formed or truncated, or `pos` is past the end.
std::optional<Decoded> decode(std::string_view text, std::size_t pos);

// True when `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart,
// so a truncated "\xE2\x82" becomes a single U+FFFD).
std::string to_valid_lossy(std::string_view bytes);

// `bytes` with one U+FFFD for every byte that does not start a well-formed sequence
// (a truncated "\xE2\x82" becomes two U+FFFD). Well-formed sequences are copied unchanged.
// This is a separate variant, not a duplicate of to_valid_lossy: the chat store has always
// repaired paths this way and saves the repaired text in its settings file, so switching
// it to the maximal-subpart rule would change what it writes for existing folders.
std::string to_valid_lossy_per_byte(std::string_view bytes);

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without Unicode White_Space at either end / at the start / at the end.
// Trimming stops at the first ill-formed sequence met from that side; ill-formed bytes are
// never removed.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The pieces of `text` between runs of Unicode White_Space, in order, never empty.
// Ill-formed bytes are not white space: they stay inside the piece they touch.
std::vector<std::string_view> split_white_space(std::string_view text);

// Number of code points of well-formed `text`. Counts every byte that is not a
// continuation byte (10xxxxxx), so ill-formed input still gets a stable count without
// being decoded.
std::size_t count_code_points(std::string_view text);

// The prefix of `text` that holds its first `n` code points (all of `text` when it has
// fewer). Uses the same counting as count_code_points: the prefix ends right before the
// (n+1)-th byte that is not a continuation byte, so it never splits a well-formed sequence.
std::string_view first_code_points(std::string_view text, std::size_t n);

}  // namespace quorvel::utf8

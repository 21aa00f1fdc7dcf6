// Small text helpers shared by the library's files (private).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"

namespace zentora_attest::detail {

inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// Trims Unicode white space (ASCII spaces, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Equal length and equal bytes after mapping A-Z to a-z.
inline bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Hexadecimal of either case, two digits a byte. Errors are the decoder's own texts:
// "Odd number of digits", "Invalid character {} at position {}" (the character quoted, control
// characters escaped as '\t', '\u{1}', ...; the position counted from 0).
quorvel::Result<std::vector<std::uint8_t>> decode_hex_digits(std::string_view text);

// Why `bytes` is not UTF-8, as the decoder says it: "invalid utf-8 sequence of {} bytes from
// index {}" for a bad sequence, "incomplete utf-8 byte sequence from index {}" for one cut off
// by the end. Empty when `bytes` is well-formed.
std::string utf8_error_description(std::string_view bytes);

// A claim from outside as a JSON string (quoted, control and non-ASCII characters escaped),
// cut after 80 bytes with "..." after the closing quote: safe to put into an error text.
std::string quoted_claim(std::string_view text);

}  // namespace zentora_attest::detail

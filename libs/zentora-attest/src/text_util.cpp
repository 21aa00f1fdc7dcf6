/*
 * Turns bytes from outside into checked values or into readable error text. None of the functions
 * keeps state, so they can be called in any order. Hex decoding stops at the first bad character
 * and quotes it through a helper that escapes control characters. The UTF-8 description likewise
 * stops at the first sequence that does not decode.
 */
#include "text_util.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "quorvel/utf8.hpp"

namespace zentora_attest::detail {

std::string_view trim_unicode_space(std::string_view text) {
  // Malformed UTF-8 still loses its ASCII spaces here instead of being refused.
  if (quorvel::utf8::is_valid(text)) return quorvel::utf8::trim_white_space(text);
  return trim_ascii_space(text);
}

namespace {

std::string char_literal(char c) {
  switch (c) {
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b == 0x7F) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\u{%x}'", b);
    return buf;
  }
  return std::string("'") + c + "'";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

quorvel::Result<std::vector<std::uint8_t>> decode_hex_digits(std::string_view text) {
  // Checking the length first keeps text[i + 1] in range for every pair. "4F" gives 4 * 16 + 15 =
  // 79, while "4g" fails at position 1.
  if (text.size() % 2 != 0) return quorvel::make_error("Odd number of digits");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]);
    if (hi < 0) return quorvel::make_error("Invalid character " + char_literal(text[i]) + " at position " + std::to_string(i));
    const int lo = hex_value(text[i + 1]);
    if (lo < 0) {
      return quorvel::make_error("Invalid character " + char_literal(text[i + 1]) + " at position " + std::to_string(i + 1));
    }
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string utf8_error_description(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (const auto decoded = quorvel::utf8::decode(bytes, at)) {
      at += decoded->length;
      continue;
    }
    // How many bytes from `at` still fit a well-formed sequence: the first byte fixes the
    // allowed range of the second, the rest must be continuation bytes.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t width = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                             : 1;
    std::size_t good = 1;
    if (width > 1 && at + 1 < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[at + 1]);
      // The second byte's range shuts out overlong forms (after E0 and F0), surrogates (after ED)
      // and values above U+10FFFF (after F4).
      const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
      if (second >= low && second <= high) {
        good = 2;
        while (good < width && at + good < bytes.size() && is_continuation(static_cast<unsigned char>(bytes[at + good]))) {
          ++good;
        }
      }
    }
    // E2 82 at the end of the input stops here with good = 2, as a third byte could still complete
    // it. E2 28 has good = 1 and is invalid.
    if (width > 1 && at + good == bytes.size()) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    }
    return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " + std::to_string(at);
  }
  return {};
}

std::string quoted_claim(std::string_view text) {
  constexpr std::size_t kShown = 80;
  // The cut at 80 bytes can split a multi-byte character; the replace handler substitutes the
  // broken part where the default handler would throw.
  const std::string shown = nlohmann::json(std::string(text.substr(0, kShown)))
                                .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return text.size() > kShown ? shown + "..." : shown;
}

}  // namespace zentora_attest::detail

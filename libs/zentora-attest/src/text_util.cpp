#include "text_util.hpp"

#include <cstdint>

namespace zentora_attest::detail {
namespace {

bool is_unicode_space(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the scalar that starts at `pos` (length in `len`); invalid sequences give 0xFFFD/1.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || pos + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    len = 1;
    return extra == 0 ? b0 : 0xFFFD;
  }
  char32_t c = extra == 0 ? b0 : (b0 & (0x3F >> extra));
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  len = static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  // Leading.
  while (!text.empty()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, 0, len))) break;
    text.remove_prefix(len);
  }
  // Trailing: step back to the start of the last scalar.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    std::size_t len = 1;
    const char32_t c = decode_at(text, start, len);
    if (start + len != text.size() || !is_unicode_space(c)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace zentora_attest::detail

/*
 * Checks, repairs, trims, splits and measures UTF-8 text held as raw bytes. One strict decoder,
 * sequence_length, decides what is well formed; decode wraps it for a single position, and
 * trimming, splitting and per-byte repair go through decode. Counting and prefixes look at lead
 * bytes and do not validate. Returned views point into the caller's text, which must outlive them.
 */
#include "quorvel/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::utf8 {
namespace {

// Length of the well-formed sequence at `p`, or 0 when it is ill-formed.
// `bad` receives the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, char32_t* cp, std::size_t* bad) {
  // Reads s[i] unchecked, so callers must pass i below s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  *bad = 1;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  // C0 and C1 could lead only overlong forms and F5 and up would pass U+10FFFF, so they fall to
  // the last branch with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // The narrowed second byte rejects overlong forms after E0 and F0, surrogates after ED and
    // values above U+10FFFF after F4: ED A0 80 would be U+D800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The k bytes before the failure form one bad unit: E2 82 at the end of the text fails at k =
    // 2 and gives bad = 2.
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      *bad = k;
      return 0;
    }
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  return need + 1;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<Decoded> decode(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  char32_t cp = 0;
  std::size_t bad = 0;
  const std::size_t n = sequence_length(text, pos, &cp, &bad);
  if (n == 0) return std::nullopt;
  return Decoded{cp, n};
}

bool is_valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII, the bulk of most texts, are passed over eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      // A set top bit marks a non-ASCII byte; the decoder then takes one code point before the
      // fast loop is tried again.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= text.size()) break;
    char32_t cp;
    std::size_t bad;
    const std::size_t n = sequence_length(text, i, &cp, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = sequence_length(bytes, i, &cp, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string to_valid_lossy_per_byte(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (const auto d = decode(bytes, i)) {
      out.append(bytes.substr(i, d->length));
      i += d->length;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves one byte even inside a truncated sequence, so E2 82 becomes two U+FFFD where
      // to_valid_lossy writes one.
      ++i;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode(text, begin);
    if (!d || !is_white_space(d->code_point)) break;
    begin += d->length;
  }
  return text.substr(begin);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most 3 continuation bytes).
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(text[start]) && end - start < 4) --start;
    const auto d = decode(text, start);
    // The decoded length must reach end exactly: in E3 80 80 80 the space covers three bytes, so
    // the stray fourth stops the trim.
    if (!d || start + d->length != end || !is_white_space(d->code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  constexpr auto npos = std::string_view::npos;
  std::size_t word_start = npos;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto d = decode(text, i);
    // An ill-formed byte counts as one byte of a word, so it is kept and the loop advances.
    const std::size_t len = d ? d->length : 1;
    if (d && is_white_space(d->code_point)) {
      if (word_start != npos) out.push_back(text.substr(word_start, i - word_start));
      word_start = npos;
    } else if (word_start == npos) {
      word_start = i;
    }
    i += len;
  }
  if (word_start != npos) out.push_back(text.substr(word_start));
  return out;
}

// Equals the number of code points for well-formed text; otherwise a stray continuation byte adds
// nothing and a broken lead byte adds one.
std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (!is_continuation(c)) ++n;
  return n;
}

std::string_view first_code_points(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Stopping at the lead byte after the nth keeps the last code point whole; leading
    // continuation bytes stay in even when n is 0.
    if (seen == n) break;
    ++seen;
  }
  return text.substr(0, i);
}

}  // namespace quorvel::utf8

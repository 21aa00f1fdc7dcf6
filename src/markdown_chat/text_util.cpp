/*
 * Decodes, checks, trims, splits and compares UTF-8 text held in string views. The validating,
 * trimming and splitting functions step through the text with decode_utf8, which reports one code
 * point and its byte length, and treat a failed decode as a single non-space byte or as an error.
 * Counting and cutting by code points look only at lead bytes and do not validate. The trimming,
 * splitting and cutting functions return views into the caller's text, so that text must outlive
 * the results.
 */
#include "markdown_chat/text_util.hpp"

namespace quorvel::markdown_chat::text {

// Needs pos < s.size(). On failure len is left unset and cp may hold a partial value, so callers
// must read neither.
bool decode_utf8(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    len = 1;
    return true;
  }
  std::size_t need;
  // Smallest value that needs this many bytes; it exposes overlong forms, such as C0 80, which
  // decodes to 0 and is below 0x80.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  // pos + need is the index of the last continuation byte, so a sequence cut off by the end of the
  // text fails before it is read.
  if (pos + need >= s.size()) return false;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  len = need + 1;
  return true;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, i, cp, len)) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t len;
    if (decode_utf8(s, i, cp, len)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only one byte is skipped, so a cut-off E2 82 becomes two U+FFFD characters and a valid
      // character right after a bad byte survives.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, i, cp, len) || !is_unicode_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_unicode_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp;
    std::size_t len;
    // The decoded length must reach end exactly: for a space followed by a stray 0x80, start lands
    // on the space but len is 1, so trimming stops and keeps both bytes.
    if (!decode_utf8(s, start, cp, len) || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s) { return trim_unicode_end(trim_unicode_start(s)); }

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < s.size()) {
    char32_t cp;
    std::size_t len;
    const bool ok = decode_utf8(s, i, cp, len);
    // An invalid byte belongs to a word, so it neither splits the text nor gets lost.
    if (!ok) len = 1;
    const bool space = ok && is_unicode_space(cp);
    if (space) {
      if (word_start != std::string_view::npos) out.push_back(s.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  // The last word has no white space after it to close it.
  if (word_start != std::string_view::npos) out.push_back(s.substr(word_start));
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Counts the bytes that are not continuation bytes, so the result is exact only for valid UTF-8.
std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stopping at the next lead byte, not right after the nth, keeps the nth character's
      // continuation bytes: two code points of "aéb" give three bytes.
      if (seen == n) break;
      ++seen;
    }
    ++i;
  }
  return s.substr(0, i);
}

}  // namespace quorvel::markdown_chat::text

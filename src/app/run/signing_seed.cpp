#include "app/run/signing_seed.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "quorvel/atomic_file.hpp"

namespace quorvel::app {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, 0 when invalid.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool is_unicode_whitespace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::optional<std::string> read_seed_file(const std::filesystem::path& dir) {
  auto content = read_whole_file(dir / kSigningSeedFileName);
  if (!content.ok()) return std::nullopt;
  auto trimmed = trim_unicode_whitespace(*content);
  secure_wipe(content->data(), content->size());
  if (!trimmed || trimmed->empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> trim_unicode_whitespace(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> chars;  // (offset, length) of each code point
  std::vector<bool> space;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) return std::nullopt;
    chars.emplace_back(i, len);
    space.push_back(is_unicode_whitespace(cp));
    i += len;
  }
  std::size_t first = 0;
  while (first < chars.size() && space[first]) ++first;
  std::size_t last = chars.size();
  while (last > first && space[last - 1]) --last;
  if (first == last) return std::string();
  const std::size_t begin = chars[first].first;
  const std::size_t end = chars[last - 1].first + chars[last - 1].second;
  return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> load_envelope_signing_seed(const std::filesystem::path& resource_dir,
                                                      const std::optional<std::filesystem::path>& fallback_dir) {
  if (auto seed = read_seed_file(resource_dir)) return seed;
  if (fallback_dir) return read_seed_file(*fallback_dir);
  return std::nullopt;
}

Result<EnvelopeSigningKey> load_envelope_signing_key(std::string_view seed_text) {
  auto trimmed = trim_unicode_whitespace(seed_text);
  if (!trimmed || trimmed->size() != 64) return make_error(kInvalidSeedText);
  EnvelopeSigningKey key;
  key.seed.resize(32);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = nibble((*trimmed)[2 * i]);
    const int lo = nibble((*trimmed)[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      secure_wipe(trimmed->data(), trimmed->size());
      return make_error(kInvalidSeedText);
    }
    key.seed[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  secure_wipe(trimmed->data(), trimmed->size());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()), &EVP_PKEY_free);
  std::size_t public_len = key.public_key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key.data(), &public_len) != 1 || public_len != 32) {
    return make_error(kInvalidSeedText);
  }
  return key;
}

}  // namespace quorvel::app

/*
 * Finds the seed text on disk and turns it into an Ed25519 key pair. Loading and parsing are
 * separate steps: the first reports an absent seed as nullopt, the second reports malformed text
 * as an error. Both trim, so the parser also accepts text that did not come from the loader.
 */
#include "app/run/signing_seed.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::app {
namespace {

std::optional<std::string> read_seed_file(const std::filesystem::path& dir) {
  auto content = read_whole_file(dir / kSigningSeedFileName);
  if (!content.ok()) return std::nullopt;
  auto trimmed = trim_unicode_whitespace(*content);
  // trimmed is a separate copy, so the raw file buffer can be wiped before the result is checked.
  secure_wipe(content->data(), content->size());
  if (!trimmed || trimmed->empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> trim_unicode_whitespace(std::string_view text) {
  if (!utf8::is_valid(text)) return std::nullopt;
  return std::string(utf8::trim_white_space(text));
}

std::optional<std::string> load_envelope_signing_seed(const std::filesystem::path& resource_dir,
                                                      const std::optional<std::filesystem::path>& fallback_dir) {
  if (auto seed = read_seed_file(resource_dir)) return seed;
  if (fallback_dir) return read_seed_file(*fallback_dir);
  return std::nullopt;
}

Result<EnvelopeSigningKey> load_envelope_signing_key(std::string_view seed_text) {
  auto trimmed = trim_unicode_whitespace(seed_text);
  // The size is in bytes, so a multi-byte character can still get past this check; nibble then
  // rejects it.
  if (!trimmed || trimmed->size() != 64) return make_error(kInvalidSeedText);
  EnvelopeSigningKey key;
  key.seed.resize(32);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Two digits make one byte, high half first: "3f" gives hi 3 and lo 15, so (3 << 4) | 15 = 63.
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
  // In: the buffer's capacity. Out: the number of bytes written, which must be 32.
  std::size_t public_len = key.public_key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key.data(), &public_len) != 1 || public_len != 32) {
    return make_error(kInvalidSeedText);
  }
  return key;
}

}  // namespace quorvel::app

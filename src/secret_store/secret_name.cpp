/*
 * Decides which (namespace, key) pairs are acceptable and maps each accepted pair to a
 * fixed-length file name.
 */
#include "secret_store/secret_name.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <span>

#include "quorvel/codec.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::secret_store {
namespace {

bool is_text_without_nul(std::string_view text) {
  // The keyring back end passes names as C strings, where "a\0b" would be cut to "a" and meet
  // another name.
  return text.find('\0') == std::string_view::npos && utf8::is_valid(text);
}

}  // namespace

Status check_secret_name(std::string_view ns, std::string_view key) {
  if (ns.empty() || key.empty()) return make_error("secret name: namespace and key must not be empty");
  if (!is_text_without_nul(ns) || !is_text_without_nul(key)) {
    return make_error("secret name: namespace and key must be UTF-8 text without NUL");
  }
  return {};
}

std::string secret_file_name(std::string_view ns, std::string_view key) {
  std::string joined;
  joined.reserve(ns.size() + 1 + key.size());
  joined.append(ns);
  // Keeps the two parts apart: without it ("a", "bc") and ("ab", "c") would both hash "abc". It is
  // unambiguous because check_secret_name refuses NUL in either part, so callers must check first.
  joined.push_back('\0');
  joined.append(key);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_Digest(joined.data(), joined.size(), digest, &digest_len, EVP_sha256(), nullptr);
  return codec::hex_encode(std::span<const std::uint8_t>(digest, digest_len));
}

}  // namespace quorvel::secret_store

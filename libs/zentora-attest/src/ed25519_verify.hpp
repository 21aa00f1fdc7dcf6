// Ed25519 verification of a signature over exact bytes, shared by the manifest checks (private).
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "openssl_handles.hpp"

namespace zentora_attest::detail {

// Returns false alike for an unusable key, a failed allocation and a signature that does not
// match, so callers cannot tell these apart.
inline bool ed25519_verifies(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                             std::string_view message) {
  UniqueEvpPkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  UniqueEvpMdCtx md(EVP_MD_CTX_new());
  // No digest is named because Ed25519 hashes internally, and it works only through the one-shot
  // EVP_DigestVerify.
  const bool ok = pkey && md && EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                  EVP_DigestVerify(md.get(), signature.data(), signature.size(),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // Empties this thread's OpenSSL error queue, so a rejected signature does not surface as an
  // error in a later, unrelated call.
  ERR_clear_error();
  return ok;
}

}  // namespace zentora_attest::detail

// An Ed25519 test signing key for manifests: its public key goes into ManifestContext in place
// of the pinned key, so tests sign their own manifests.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "quorvel/codec.hpp"

namespace zentora_attest::testing {

struct TestSigner {
  TestSigner() {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::uint8_t pub[32];
    size_t len = sizeof pub;
    EVP_PKEY_get_raw_public_key(key, pub, &len);
    public_hex = quorvel::codec::hex_encode(pub);
  }
  ~TestSigner() { EVP_PKEY_free(key); }
  std::string sign(std::string_view message) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key);
    std::uint8_t sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(md, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(md);
    return quorvel::codec::hex_encode(sig);
  }
  EVP_PKEY* key = nullptr;
  std::string public_hex;
};

inline const TestSigner& signer() {
  static TestSigner s;
  return s;
}

}  // namespace zentora_attest::testing

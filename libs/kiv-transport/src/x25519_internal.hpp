// OpenSSL helpers shared by the X25519 and hybrid sources.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "kiv/transport/hybrid.hpp"

namespace kiv::transport::detail {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

[[noreturn]] void fatal(const char* what);

PkeyPtr x25519_private_key(const X25519Secret& secret);
X25519Public x25519_public_of(EVP_PKEY* key);
quorvel::Expected<X25519Shared, TransportError> x25519_derive(EVP_PKEY* own,
                                                              std::span<const std::uint8_t, kX25519Bytes> peer);

}  // namespace kiv::transport::detail

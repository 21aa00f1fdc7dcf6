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
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

[[noreturn]] void fatal(const char* what);

PkeyPtr x25519_private_key(const X25519Secret& secret);
X25519Public x25519_public_of(EVP_PKEY* key);
// A context of `own` ready for derive (EVP_PKEY_derive_init done).
PkeyCtxPtr x25519_derive_context(EVP_PKEY* own);
// X25519 of the context's key and `peer`. `peer_key` is the peer key object to reuse: made
// from `peer` when empty, else given `peer` as its new public value; the context keeps it
// as its peer afterwards.
quorvel::Expected<X25519Shared, TransportError> x25519_derive(EVP_PKEY_CTX* ctx, PkeyPtr& peer_key,
                                                              std::span<const std::uint8_t, kX25519Bytes> peer);

}  // namespace kiv::transport::detail

// X25519 (RFC 7748) on OpenSSL's EVP interface.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "kiv/mlkem/system_random.hpp"
#include "kiv/transport/hybrid.hpp"
#include "x25519_internal.hpp"

namespace kiv::transport {
namespace detail {

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "kiv-transport: fatal: %s\n", what);
  std::abort();
}

PkeyPtr x25519_private_key(const X25519Secret& secret) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  if (!key) fatal("EVP_PKEY_new_raw_private_key(X25519)");
  return key;
}

X25519Public x25519_public_of(EVP_PKEY* key) {
  X25519Public out{};
  std::size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key, out.data(), &len) != 1 || len != out.size()) {
    fatal("EVP_PKEY_get_raw_public_key(X25519)");
  }
  return out;
}

PkeyCtxPtr x25519_derive_context(EVP_PKEY* own) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) fatal("EVP_PKEY_derive_init(X25519)");
  return ctx;
}

quorvel::Expected<X25519Shared, TransportError> x25519_derive(EVP_PKEY_CTX* ctx, PkeyPtr& peer_key,
                                                              std::span<const std::uint8_t, kX25519Bytes> peer) {
  // A peer key object made once is given each new value in place: importing a fresh key
  // costs OpenSSL a provider lookup and an allocation, about a sixth of the agreement.
  if (!peer_key) {
    peer_key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
    if (!peer_key) fatal("EVP_PKEY_new_raw_public_key(X25519)");
  } else if (EVP_PKEY_set1_encoded_public_key(peer_key.get(), peer.data(), peer.size()) != 1) {
    fatal("EVP_PKEY_set1_encoded_public_key(X25519)");
  }
  // No peer validation: for X25519 OpenSSL's public-key check only asks whether a public
  // value is present (it sets up a context of its own for that on every call); every
  // 32-byte string is a valid X25519 input, and the low-order case is the zero test below.
  if (EVP_PKEY_derive_set_peer_ex(ctx, peer_key.get(), 0) != 1) fatal("EVP_PKEY_derive_set_peer(X25519)");
  X25519Shared shared;
  std::size_t len = shared.size();
  // OpenSSL itself refuses an all-zero result (its derive fails for a low-order peer);
  // the explicit test below keeps the rule independent of that behaviour.
  if (EVP_PKEY_derive(ctx, shared.data(), &len) != 1 || len != shared.size()) {
    return quorvel::unexpected(TransportError::x25519(kX25519LowOrderDetail));
  }
  static constexpr std::uint8_t kZeros[kX25519Bytes] = {};
  if (CRYPTO_memcmp(shared.data(), kZeros, kX25519Bytes) == 0) {
    return quorvel::unexpected(TransportError::x25519(kX25519LowOrderDetail));
  }
  return shared;
}

}  // namespace detail

X25519Secret generate_x25519_secret() {
  X25519Secret secret;
  system_random(secret.span());
  return secret;
}

X25519Public x25519_public_from_secret(const X25519Secret& secret) {
  const detail::PkeyPtr key = detail::x25519_private_key(secret);
  return detail::x25519_public_of(key.get());
}

quorvel::Expected<X25519Shared, TransportError> x25519_agree(const X25519Secret& secret,
                                                             std::span<const std::uint8_t, kX25519Bytes> peer) {
  const detail::PkeyPtr key = detail::x25519_private_key(secret);
  const detail::PkeyCtxPtr ctx = detail::x25519_derive_context(key.get());
  detail::PkeyPtr peer_key;
  return detail::x25519_derive(ctx.get(), peer_key, peer);
}

// The key and a derive context set up for it once, and the peer key object the agreements
// reuse (made by the first one); agreements take turns on them.
struct X25519PrivateKey::Key {
  detail::PkeyPtr pkey;
  detail::PkeyCtxPtr derive;
  mutable std::mutex derive_mutex;
  mutable detail::PkeyPtr peer;  // guarded by derive_mutex
};

X25519PrivateKey X25519PrivateKey::from_secret(const X25519Secret& secret) {
  auto key = std::make_shared<Key>();
  key->pkey = detail::x25519_private_key(secret);
  key->derive = detail::x25519_derive_context(key->pkey.get());
  X25519PrivateKey out;
  out.public_key_ = detail::x25519_public_of(key->pkey.get());
  out.key_ = std::move(key);
  return out;
}

X25519PrivateKey X25519PrivateKey::generate() {
  X25519Secret secret = generate_x25519_secret();
  return from_secret(secret);  // the working copy wipes itself
}

quorvel::Expected<X25519Shared, TransportError> X25519PrivateKey::agree(
    std::span<const std::uint8_t, kX25519Bytes> peer) const {
  std::lock_guard lock(key_->derive_mutex);
  return detail::x25519_derive(key_->derive.get(), key_->peer, peer);
}

}  // namespace kiv::transport

// Request sealing of the end-to-end layer: hybrid encapsulation to an
// engine, HKDF-SHA256 key derivation, ChaCha20-Poly1305 over the payload.
//
// Thread-safety: every function is re-entrant and takes no lock; fresh randomness per
// call (X25519 and ML-KEM randomness from the system random generator, the 12-byte iv
// from OpenSSL's per-thread DRBG, itself seeded and reseeded from the system generator).
// A failure of the random generator aborts the process; it is never an error value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kiv/e2e/error.hpp"
#include "kiv/e2e/identity.hpp"
#include "kiv/envelope/envelope.hpp"
#include "kiv/envelope/json.hpp"
#include "kiv/transport/hybrid.hpp"
#include "quorvel/expected.hpp"
#include "quorvel/secret_array.hpp"

namespace kiv::e2e {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kIvBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

using E2eKey = quorvel::SecretArray<kKeyBytes>;

// The response key pair of one request and its public pieces. Immutable once made; share it (e.g. std::shared_ptr<const
// ClientResponseSession>) between the session table and concurrent chunk openings.
struct ClientResponseSession {
  transport::HybridKeypair keypair;
  transport::X25519Public client_x25519_public{};  // last 32 bytes of the share

  const transport::ClientShare& client_share() const { return keypair.public_share(); }
};

// make_client_share: a fresh response key pair. Fails with Other "client share x25519"
// only if the share is not 1216 bytes (cannot happen with this implementation).
quorvel::Expected<ClientResponseSession, E2eError> make_client_share();

// hybrid_encapsulate (identity, ephemeral X25519 secret), in this order:
// decode the ML-KEM key (Other errors), modulus check (Transport "ml-kem error: invalid
// encapsulation key"), ML-KEM-768 encapsulation with fresh randomness, decode the X25519
// key (Other errors), X25519 (Transport "x25519 error: all-zero shared secret (low-order
// public key)" for a low-order key), concatenate ML-KEM secret || X25519 value.
struct HybridEncapsulation {
  transport::HybridSecret secret;
  mlkem768::Ciphertext mlkem_ciphertext{};
};
quorvel::Expected<HybridEncapsulation, E2eError> hybrid_encapsulate(const EngineIdentity& identity,
                                                                    const transport::X25519Secret& ephemeral_secret);
// The same with the ephemeral secret already in a key object (one scalar multiplication
// fewer); encrypt_request_e2e uses this form.
quorvel::Expected<HybridEncapsulation, E2eError> hybrid_encapsulate(const EngineIdentity& identity,
                                                                    const transport::X25519PrivateKey& ephemeral);

// derive_e2e_key: HKDF-SHA256, no salt, IKM = the 64-byte hybrid secret, info =
// "KIV-E2E-v1" || label || engine_id || kid || nonce (plain concatenation), 32 bytes.
// Label is "request" or "response". Fails with Other "hkdf expand" only if OpenSSL's
// HKDF fails.
quorvel::Expected<E2eKey, E2eError> derive_e2e_key(std::span<const std::uint8_t> hybrid_secret,
                                                   std::string_view label, std::string_view engine_id,
                                                   std::string_view kid, std::string_view nonce);

// The info string of derive_e2e_key (exposed for tests).
std::string e2e_info(std::string_view label, std::string_view engine_id, std::string_view kid,
                     std::string_view nonce);

// encrypt_request_e2e, in place:
//   enc := "e2e-hybrid-pq"; engine_id := identity.engine_id; payload removed;
//   payload_hash := compute_payload_hash(payload) (Envelope error on failure);
//   plaintext := compact JSON of payload (object members in their own order);
//   fresh X25519 ephemeral secret; hybrid_encapsulate; key := derive_e2e_key("request",
//   identity.engine_id, envelope.kid, envelope.nonce); fresh 12-byte iv; ChaCha20-Poly1305
//   with empty associated data; payload removed; iv and ciphertext set (base64url);
//   e2e := serialize_e2e_fields (client_share present only when given), replacing any.
// kiv_version, alg, kid, recipient, ts, nonce, aad, meta and sig are left as they were.
// On failure the envelope may be half changed; discard it.
// `client_share` is the raw 1216-byte share of a session made with make_client_share().
quorvel::Expected<void, E2eError> encrypt_request_e2e(envelope::Envelope& envelope, const EngineIdentity& identity,
                                                      const envelope::Json& payload,
                                                      std::optional<std::span<const std::uint8_t>> client_share);

}  // namespace kiv::e2e

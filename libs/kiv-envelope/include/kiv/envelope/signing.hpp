// Payload hash and Ed25519 signing of envelopes.
//
// Thread-safety: all functions are re-entrant. A SigningKey is immutable after creation
// and may be used by several threads at once (each signature uses its own context).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kiv/envelope/envelope.hpp"
#include "kiv/envelope/error.hpp"
#include "kiv/envelope/json.hpp"
#include "quorvel/expected.hpp"

namespace kiv::envelope {

inline constexpr std::size_t kEd25519SeedBytes = 32;
inline constexpr std::size_t kEd25519PublicBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// An Ed25519 signing key (RFC 8032) made from its 32-byte private seed. The seed is held
// only inside OpenSSL's key object (wiped when the last copy goes).
class SigningKey {
 public:
  // Always succeeds for 32 bytes (any 32 bytes are a valid Ed25519 seed).
  static SigningKey from_seed(std::span<const std::uint8_t, kEd25519SeedBytes> seed);

  const std::array<std::uint8_t, kEd25519PublicBytes>& public_key() const { return public_key_; }
  // Pure Ed25519 (no prehash, deterministic): 64 bytes.
  std::array<std::uint8_t, kEd25519SignatureBytes> sign(std::span<const std::uint8_t> message) const;

 private:
  struct Key;
  std::shared_ptr<const Key> key_;
  std::array<std::uint8_t, kEd25519PublicBytes> public_key_{};
};

// Ed25519 verification (not used by the host's envelope path, which never verifies;
// offered for tests and tools). False for a bad key, a bad length or a bad signature.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);

// compute_payload_hash: base64url (no padding) of SHA-256 over the canonical bytes of the
// payload: always 43 characters. Fails only as the canonical form fails.
quorvel::Expected<std::string, EnvelopeError> compute_payload_hash(const Json& payload);

// build_signing_object: kiv_version, alg, enc, kid, recipient, ts, nonce, payload_hash
// always (strings, even empty); ciphertext, iv, aad, engine_id, e2e when present; never
// payload, meta or sig.
Json build_signing_object(const Envelope& envelope);

// canonical_signing_bytes: the canonical form of build_signing_object().
quorvel::Expected<std::string, EnvelopeError> canonical_signing_bytes(const Envelope& envelope);

// sign_envelope:
// - enc exactly "none": with a payload, payload_hash := compute_payload_hash(payload)
//   (a failure returns that error and leaves the envelope as it was); without one,
//   payload_hash stays as given (empty included);
// - any other enc: an empty payload_hash fails with InvalidEnvelope(kRequiresPayloadHash)
//   ("invalid envelope: encrypted envelope requires payload_hash before signing"),
//   envelope unchanged; a non-empty one is used as it is;
// - sig := base64url (86 chars) of the Ed25519 signature over canonical_signing_bytes().
// A failed signing never changes sig.
quorvel::Expected<void, EnvelopeError> sign_envelope(Envelope& envelope, const SigningKey& key);

}  // namespace kiv::envelope

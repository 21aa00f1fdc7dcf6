// Hybrid key encapsulation of the transport package:
// ML-KEM-768 (FIPS 203) joined with X25519 (RFC 7748) into one 64-byte secret,
// ML-KEM-768 shared secret first, X25519 shared value second, plain concatenation.
//
// Wire sizes:
//   client share (public half of a response key pair)  1216 = ML-KEM ek (1184) || X25519 public (32)
//   server share (HybridCiphertext)                     1120 = ML-KEM ciphertext (1088) || X25519 public (32)
//
// Secrets (X25519 secrets and shared values, ML-KEM decapsulation keys, hybrid secrets)
// live in wiping buffers or OpenSSL key objects and are never formatted into errors.
// X25519 key agreement refuses an all-zero result (low-order peer key) with
// TransportError::x25519(kX25519LowOrderDetail), see error.hpp.
//
// Thread-safety: all functions are re-entrant. A HybridKeypair is immutable after
// generation; it may be shared between threads (e.g. through a shared_ptr) and used for
// any number of concurrent hybrid_decapsulate() calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "kiv/mlkem/mlkem768.hpp"
#include "kiv/transport/error.hpp"
#include "quorvel/expected.hpp"
#include "quorvel/secret_array.hpp"

namespace kiv::transport {

inline constexpr std::size_t kX25519Bytes = 32;
inline constexpr std::size_t kClientShareBytes = mlkem768::kEncapsulationKeyBytes + kX25519Bytes;  // 1216
inline constexpr std::size_t kServerShareBytes = mlkem768::kCiphertextBytes + kX25519Bytes;        // 1120
inline constexpr std::size_t kHybridSecretBytes = 64;

using X25519Public = std::array<std::uint8_t, kX25519Bytes>;
using X25519Secret = quorvel::SecretArray<kX25519Bytes>;
using X25519Shared = quorvel::SecretArray<kX25519Bytes>;
using HybridSecret = quorvel::SecretArray<kHybridSecretBytes>;
using ClientShare = std::array<std::uint8_t, kClientShareBytes>;

// ---- X25519 (RFC 7748) primitives on OpenSSL -------------------------------------

// A fresh X25519 secret from the system random generator (getrandom; aborts on failure).
X25519Secret generate_x25519_secret();
// The public value of a secret (standard clamping is applied by X25519 itself).
X25519Public x25519_public_from_secret(const X25519Secret& secret);
// X25519(secret, peer). Fails with TransportError::x25519(kX25519LowOrderDetail) when the
// result is all zeros (a low-order peer key).
quorvel::Expected<X25519Shared, TransportError> x25519_agree(const X25519Secret& secret,
                                                             std::span<const std::uint8_t, kX25519Bytes> peer);

// An X25519 secret held in an OpenSSL key object, its public value computed once: one
// scalar multiplication per agree() instead of two. Immutable; copies share the object;
// safe to use from several threads at once.
class X25519PrivateKey {
 public:
  // A fresh secret from the system random generator.
  static X25519PrivateKey generate();
  static X25519PrivateKey from_secret(const X25519Secret& secret);

  const X25519Public& public_key() const { return public_key_; }
  // X25519(secret, peer); all-zero results fail as x25519_agree() does.
  quorvel::Expected<X25519Shared, TransportError> agree(std::span<const std::uint8_t, kX25519Bytes> peer) const;

 private:
  struct Key;
  X25519PrivateKey() = default;
  std::shared_ptr<const Key> key_;
  X25519Public public_key_{};
};

// ---- Hybrid key pair (the response key pair of a request) ----------------------

// A response key pair: ML-KEM-768 decapsulation key, X25519 secret and the 1216-byte
// public share. Immutable; copies share the X25519 key object.
class HybridKeypair {
 public:
  // The 1216-byte public share: ML-KEM-768 encapsulation key then X25519 public value.
  const ClientShare& public_share() const { return share_; }
  // The last 32 bytes of the share.
  X25519Public x25519_public() const;
  const mlkem768::DecapsulationKey& mlkem_decapsulation_key() const { return mlkem_dk_; }

  // X25519 agreement with this pair's secret (see x25519_agree()).
  quorvel::Expected<X25519Shared, TransportError> x25519_agree(
      std::span<const std::uint8_t, kX25519Bytes> peer) const {
    return x25519_.agree(peer);
  }

  // Builds a pair from its parts (used by generate_hybrid_keypair and by tests).
  static HybridKeypair from_parts(mlkem768::KeyPair mlkem, const X25519Secret& x25519_secret);

 private:
  HybridKeypair(const ClientShare& share, mlkem768::DecapsulationKey dk, X25519PrivateKey x25519)
      : share_(share), mlkem_dk_(std::move(dk)), x25519_(std::move(x25519)) {}
  ClientShare share_{};
  mlkem768::DecapsulationKey mlkem_dk_;
  X25519PrivateKey x25519_;
};

// The engine's encapsulation to a client share, split into its two parts.
struct HybridCiphertext {
  mlkem768::Ciphertext mlkem_ciphertext{};
  X25519Public x25519_public{};
};

// generate_hybrid_keypair: ML-KEM-768 key generation and a fresh X25519 secret, both from
// the system random generator. Cannot fail.
HybridKeypair generate_hybrid_keypair();

// parse_hybrid_ciphertext: exactly 1120 bytes, else InvalidShareLength(1120, size).
quorvel::Expected<HybridCiphertext, TransportError> parse_hybrid_ciphertext(std::span<const std::uint8_t> bytes);

// hybrid_decapsulate: the share must be 1120 bytes (else InvalidShareLength(1120, size));
// ML-KEM-768 decapsulation of bytes 0..1087 (implicit rejection, never fails) then X25519
// of the pair's secret with bytes 1088..1119. Result: ML-KEM secret || X25519 value.
// An all-zero X25519 value fails with TransportError::x25519(kX25519LowOrderDetail).
quorvel::Expected<HybridSecret, TransportError> hybrid_decapsulate(const HybridKeypair& keypair,
                                                                   std::span<const std::uint8_t> server_share);

// combine_shared_secrets: first 32 bytes of `first` followed by first 32 bytes of `second`.
// Both spans must hold at least 32 bytes (a shorter one is a programming error: abort).
HybridSecret combine_shared_secrets(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

// parse_mlkem_encapsulation_key: 1184 bytes (else InvalidShareLength(1184, size)) passing
// the FIPS 203 modulus check (else MlKem("invalid encapsulation key")).
quorvel::Expected<mlkem768::EncapsulationKey, TransportError> parse_mlkem_encapsulation_key(
    std::span<const std::uint8_t> bytes);

// The engine's half (not used by the host; for tests, benchmarks and simulators):
// encapsulate to a client share, yielding the 1120-byte server share and the hybrid
// secret. Fails like parse_mlkem_encapsulation_key for a bad ML-KEM key and like
// x25519_agree for a low-order X25519 key; a share that is not 1216 bytes fails with
// InvalidShareLength(1216, size).
struct ServerEncapsulation {
  std::array<std::uint8_t, kServerShareBytes> server_share{};
  HybridSecret secret;
};
quorvel::Expected<ServerEncapsulation, TransportError> hybrid_encapsulate_to_share(
    std::span<const std::uint8_t> client_share);

}  // namespace kiv::transport

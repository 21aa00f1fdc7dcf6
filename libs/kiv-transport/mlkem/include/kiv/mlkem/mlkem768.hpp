// ML-KEM-768 (FIPS 203, August 2024), written from the standard on OpenSSL's
// SHA3-256, SHA3-512, SHAKE128 and SHAKE256 (EVP).
//
// Parameter set ML-KEM-768: k = 3, eta1 = eta2 = 2, du = 10, dv = 4.
//   encapsulation key  1184 bytes  (ByteEncode12 of t-hat, then the 32-byte seed rho)
//   decapsulation key  2400 bytes  (dk_pke || ek || H(ek) || z)
//   ciphertext         1088 bytes
//   shared secret        32 bytes
//
// Guarantees:
// - Key generation, encapsulation and decapsulation run in time independent of secret
//   values (no secret-dependent branches, table indices or divisions; the re-encryption
//   comparison and the implicit-rejection selection are branch-free).
// - encapsulate() performs the FIPS 203 encapsulation-key check (section 7.2, "modulus
//   check": ByteEncode12(ByteDecode12(ek)) == ek) and refuses a key that fails it.
// - decapsulate() implements implicit rejection (section 6.3): a ciphertext that does
//   not re-encrypt to itself yields J(z || c) instead of an error. It never fails.
// - Randomness for the non-deterministic calls comes from the system random generator
//   (getrandom); a failure of that generator aborts the process (no weaker source).
//
// Thread-safety: every function is re-entrant and keeps no state between calls; the
// SHA-3 algorithm handles are fetched once (thread-safe static initialisation).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quorvel/secret_array.hpp"

namespace kiv::mlkem768 {

inline constexpr std::size_t kEncapsulationKeyBytes = 1184;
inline constexpr std::size_t kDecapsulationKeyBytes = 2400;
inline constexpr std::size_t kCiphertextBytes = 1088;
inline constexpr std::size_t kSharedSecretBytes = 32;
inline constexpr std::size_t kKeygenSeedBytes = 64;  // d || z
inline constexpr std::size_t kEncapsMessageBytes = 32;  // m

using EncapsulationKey = std::array<std::uint8_t, kEncapsulationKeyBytes>;
using DecapsulationKey = quorvel::SecretArray<kDecapsulationKeyBytes>;
using Ciphertext = std::array<std::uint8_t, kCiphertextBytes>;
using SharedSecret = quorvel::SecretArray<kSharedSecretBytes>;

struct KeyPair {
  EncapsulationKey encapsulation_key;
  DecapsulationKey decapsulation_key;
};

struct Encapsulation {
  Ciphertext ciphertext;
  SharedSecret shared_secret;
};

// ML-KEM.KeyGen_internal(d, z) with seed = d || z (the 64-byte seed form of FIPS 203).
KeyPair keygen_derand(std::span<const std::uint8_t, kKeygenSeedBytes> seed);
// ML-KEM.KeyGen: d and z from the system random generator.
KeyPair keygen();

// FIPS 203 section 7.2 input check of an encapsulation key: every 12-bit coefficient of
// the 1152-byte vector part is below q = 3329. (The length is fixed by the type.)
bool check_encapsulation_key(std::span<const std::uint8_t, kEncapsulationKeyBytes> ek);

// ML-KEM.Encaps_internal(ek, m). std::nullopt when ek fails check_encapsulation_key.
std::optional<Encapsulation> encapsulate_derand(std::span<const std::uint8_t, kEncapsulationKeyBytes> ek,
                                                std::span<const std::uint8_t, kEncapsMessageBytes> m);
// ML-KEM.Encaps: m from the system random generator. std::nullopt when ek fails the check.
std::optional<Encapsulation> encapsulate(std::span<const std::uint8_t, kEncapsulationKeyBytes> ek);

// ML-KEM.Decaps_internal(dk, c), with implicit rejection. The decapsulation key is
// trusted (made by keygen); check_decapsulation_key() offers the FIPS 203 hash check
// for keys from elsewhere.
SharedSecret decapsulate(const DecapsulationKey& dk, std::span<const std::uint8_t, kCiphertextBytes> c);

// FIPS 203 section 7.3 hash check: H(dk[768k : 768k+32]... ek part) equals the stored h.
bool check_decapsulation_key(const DecapsulationKey& dk);

// The encapsulation key embedded in a decapsulation key (bytes 1152..2335).
EncapsulationKey encapsulation_key_of(const DecapsulationKey& dk);

}  // namespace kiv::mlkem768

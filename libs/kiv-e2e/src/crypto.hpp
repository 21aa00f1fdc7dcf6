// OpenSSL primitives of the end-to-end layer: ChaCha20-Poly1305 (RFC 8439), HKDF-SHA256
// (RFC 5869) and the per-thread DRBG for nonces.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kiv/e2e/seal.hpp"

namespace kiv::e2e::detail {

[[noreturn]] void fatal(const char* what);

// ChaCha20-Poly1305 seal into `out`, which must hold plaintext.size() + 16 bytes (else
// abort): ciphertext followed by the 16-byte tag. `out` may begin at the plaintext (in place).
void aead_seal_into(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce, std::span<const std::uint8_t> aad,
                    std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out);
// The same into a new vector.
std::vector<std::uint8_t> aead_seal(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce,
                                    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext);
// Open into `out`, which must hold sealed.size() - 16 bytes (else abort) and may begin at
// `sealed` (in place): false when `sealed` is shorter than a tag or on a tag mismatch (the
// output is then wiped).
bool aead_open_into(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce, std::span<const std::uint8_t> aad,
                    std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);
// Open into `plaintext` (resized): false on a tag mismatch (the output is then wiped and emptied).
bool aead_open(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& plaintext);

// HKDF-SHA256 with no salt; false if OpenSSL refuses.
bool hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// 12 bytes from OpenSSL's per-thread public DRBG (seeded and reseeded from the system
// generator); aborts on failure.
std::array<std::uint8_t, kIvBytes> random_iv();

}  // namespace kiv::e2e::detail

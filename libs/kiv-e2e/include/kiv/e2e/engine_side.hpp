// The engine's half of the protocol, in C++. The host never calls these: they exist so
// that tests and benchmarks can run both directions without the Node oracle, and as a
// reference for a local engine simulator. Same primitives and error texts as the host
// side.
//
// Thread-safety: re-entrant.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kiv/e2e/error.hpp"
#include "kiv/e2e/reply.hpp"
#include "kiv/e2e/seal.hpp"
#include "kiv/envelope/envelope.hpp"
#include "kiv/mlkem/mlkem768.hpp"
#include "quorvel/expected.hpp"

namespace kiv::e2e {

// An engine's key material and its public identity.
struct EngineKeys {
  EngineIdentity identity;
  mlkem768::DecapsulationKey mlkem_decapsulation_key;
  transport::X25519Secret x25519_secret;
  quorvel::SecretArray<32> ed25519_seed;
};

// A fresh engine (random keys). `engine_id` and `kex` go into the identity as given.
EngineKeys make_engine_keys(std::string engine_id, std::string kex = kKexName);

// Opens a sealed request with the engine's keys: rebuilds the hybrid secret from the
// envelope's `e2e` (mlkem_ciphertext, client_x25519), derives the "request" key and
// opens `ciphertext` under `iv`. Returns the plaintext bytes (compact JSON of the payload).
// Failures use the E2eError texts of this library (e.g. Crypto "aead::Error",
// Other "e2e", "mlkem_ciphertext", "client_x25519", "iv", "iv len", "ciphertext").
quorvel::Expected<Plaintext, E2eError> open_request(const envelope::Envelope& sealed, const EngineKeys& engine);

// A reply key for a sealed request that carries e2e.client_share: encapsulates to the
// share and derives the "response" key. Returns the server share text (base64url) and
// the key. Failures: Other "client_share" (absent / not base64url), Transport errors of
// hybrid_encapsulate_to_share.
struct ReplyKey {
  std::string server_share;  // base64url of 1120 bytes
  E2eKey key;
};
quorvel::Expected<ReplyKey, E2eError> make_reply_key(const envelope::Envelope& sealed_request);

// Seals one reply chunk: base64url of ChaCha20-Poly1305(key, chunk_nonce(iv, seq),
// aad = seq big-endian, plaintext).
std::string seal_stream_chunk(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> iv, std::uint32_t seq,
                              std::span<const std::uint8_t> plaintext);

}  // namespace kiv::e2e

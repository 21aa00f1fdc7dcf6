// Reply key and chunk opening.
//
// Thread-safety: re-entrant and lock-free; the session is only read, so any number of
// chunks of one reply may be opened concurrently, in any order and more than once.
// Nothing is cached between calls: each call of kiv_open_response does one ML-KEM-768
// decapsulation, one X25519 exchange and one HKDF (reply_opening_key lets a caller keep them).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kiv/e2e/error.hpp"
#include "kiv/e2e/seal.hpp"
#include "kiv/envelope/envelope.hpp"
#include "quorvel/expected.hpp"

namespace kiv::e2e {

using Plaintext = std::vector<std::uint8_t>;

// kiv_open_response (request envelope, session, server share text, seq, ciphertext text),
// first failure wins, in this order:
//   1. server share not base64url without padding          Other "server_share"
//   2. decoded share not 1120 bytes                          Transport "invalid share length: expected 1120, got {n}"
//   3. hybrid decapsulation (implicit rejection; a low-order X25519 value fails with
//      Transport "x25519 error: all-zero shared secret (low-order public key)")
//   4. reply key: derive_e2e_key("response", engine_id or "engine-dev", kid, nonce)
//   5. envelope iv absent or not base64url                   Other "iv"
//      decoded iv not 12 bytes                               Other "iv len"
//   6. open_stream_chunk (below)
// Neither the envelope nor the session is changed; a failure leaves the session usable.
quorvel::Expected<Plaintext, E2eError> kiv_open_response(const envelope::Envelope& request_envelope,
                                                         const ClientResponseSession& session,
                                                         std::string_view server_share, std::uint32_t seq,
                                                         std::string_view ciphertext);

// The reply key and the request's iv: steps 1 to 5 of kiv_open_response, with the same
// failures in the same order, for a caller that opens many chunks of one reply with one
// derivation. kiv_open_response is reply_opening_key followed by open_stream_chunk.
struct ReplyOpeningKey {
  E2eKey key;
  std::array<std::uint8_t, kIvBytes> iv{};
};
quorvel::Expected<ReplyOpeningKey, E2eError> reply_opening_key(const envelope::Envelope& request_envelope,
                                                               const ClientResponseSession& session,
                                                               std::string_view server_share);

// open_stream_chunk (reply key, request iv, seq, ciphertext text):
//   ciphertext not base64url without padding   Other "chunk ciphertext"
//   fewer than 16 decoded bytes                Other "chunk too short" (nothing decrypted)
//   tag mismatch                               Crypto "aead::Error"
// Nonce: seq as big-endian u32, then iv bytes 4..11; associated data: seq as big-endian
// u32. A 16-byte chunk opens to an empty plaintext.
quorvel::Expected<Plaintext, E2eError> open_stream_chunk(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> iv,
                                                         std::uint32_t seq, std::string_view ciphertext);

// The 12-byte nonce of chunk `seq` (exposed for tests).
std::array<std::uint8_t, kIvBytes> chunk_nonce(std::span<const std::uint8_t, kIvBytes> iv, std::uint32_t seq);

}  // namespace kiv::e2e

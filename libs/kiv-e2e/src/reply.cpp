// Reply key and chunk opening.
#include "kiv/e2e/reply.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto.hpp"
#include "quorvel/codec.hpp"

namespace kiv::e2e {

std::array<std::uint8_t, kIvBytes> chunk_nonce(std::span<const std::uint8_t, kIvBytes> iv, std::uint32_t seq) {
  std::array<std::uint8_t, kIvBytes> nonce{};
  // Shifts fix the byte order whatever the host: seq 258 gives 00 00 01 02.
  nonce[0] = static_cast<std::uint8_t>(seq >> 24);
  nonce[1] = static_cast<std::uint8_t>(seq >> 16);
  nonce[2] = static_cast<std::uint8_t>(seq >> 8);
  nonce[3] = static_cast<std::uint8_t>(seq);
  // The iv's first four bytes are dropped in favour of seq. Under one iv, chunks therefore differ
  // in nonce exactly when their seq differs.
  std::memcpy(nonce.data() + 4, iv.data() + 4, 8);
  return nonce;
}

quorvel::Expected<Plaintext, E2eError> open_stream_chunk(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> iv,
                                                         std::uint32_t seq, std::string_view ciphertext) {
  auto sealed = quorvel::codec::base64url_decode(ciphertext);
  if (!sealed) return quorvel::unexpected(E2eError::other("chunk ciphertext"));
  // Guards the subtraction below: 15 decoded bytes fail here, while 16 leave a body of 0.
  if (sealed->size() < kTagBytes) return quorvel::unexpected(E2eError::other("chunk too short"));
  const auto nonce = chunk_nonce(iv, seq);
  // Opened in place: the decoded buffer becomes the plaintext (no second buffer, no copy).
  // The cipher context (and its key schedule) is wiped when aead_open_into returns, and so
  // is the buffer's text on a tag mismatch.
  const std::size_t body = sealed->size() - kTagBytes;
  // The associated data must be the same four seq bytes that seal_stream_chunk used. A chunk
  // presented under another seq fails its tag check, so reordering is detected.
  if (!detail::aead_open_into(key, nonce, std::span<const std::uint8_t>(nonce.data(), 4), *sealed,
                              std::span(sealed->data(), body))) {
    return quorvel::unexpected(E2eError::crypto());
  }
  // Cuts off the tag. Shrinking does not reallocate, so the move passes on the very buffer that
  // was decrypted.
  sealed->resize(body);
  return Plaintext(std::move(*sealed));
}

quorvel::Expected<ReplyOpeningKey, E2eError> reply_opening_key(const envelope::Envelope& request_envelope,
                                                               const ClientResponseSession& session,
                                                               std::string_view server_share) {
  const auto share = quorvel::codec::base64url_decode(server_share);
  if (!share) return quorvel::unexpected(E2eError::other("server_share"));
  // The parsed value itself is not used; the call is there so that a wrong length is reported
  // before any decapsulation is done.
  auto parsed = transport::parse_hybrid_ciphertext(*share);
  if (!parsed) return quorvel::unexpected(E2eError::from_transport(parsed.error()));
  // A share with a wrong ML-KEM part still yields a secret here; the failure shows only when
  // open_stream_chunk checks a tag.
  auto secret = transport::hybrid_decapsulate(session.keypair, *share);
  if (!secret) return quorvel::unexpected(E2eError::from_transport(secret.error()));
  const std::string_view engine_id =
      request_envelope.engine_id ? std::string_view(*request_envelope.engine_id) : std::string_view("engine-dev");
  auto key = derive_e2e_key(secret->span(), "response", engine_id, request_envelope.kid, request_envelope.nonce);
  if (!key) return quorvel::unexpected(key.error());

  // The iv is checked after the key derivation on purpose of the documented order: moving it up
  // would change which error is returned when both share and iv are bad.
  if (!request_envelope.iv) return quorvel::unexpected(E2eError::other("iv"));
  const auto iv = quorvel::codec::base64url_decode(*request_envelope.iv);
  if (!iv) return quorvel::unexpected(E2eError::other("iv"));
  if (iv->size() != kIvBytes) return quorvel::unexpected(E2eError::other("iv len"));
  ReplyOpeningKey opening{std::move(*key), {}};
  // The size check above keeps this copy within the 12-byte array.
  std::copy(iv->begin(), iv->end(), opening.iv.begin());
  return opening;
}

quorvel::Expected<Plaintext, E2eError> kiv_open_response(const envelope::Envelope& request_envelope,
                                                         const ClientResponseSession& session,
                                                         std::string_view server_share, std::uint32_t seq,
                                                         std::string_view ciphertext) {
  auto opening = reply_opening_key(request_envelope, session, server_share);
  if (!opening) return quorvel::unexpected(opening.error());
  // The key and iv live only for this call, so opening many chunks this way repeats the whole
  // derivation for each one.
  return open_stream_chunk(opening->key, opening->iv, seq, ciphertext);
}

}  // namespace kiv::e2e

// The engine's half, for tests, benchmarks and simulators.
#include "kiv/e2e/engine_side.hpp"

#include <cstring>

#include "crypto.hpp"
#include "kiv/envelope/signing.hpp"
#include "kiv/mlkem/system_random.hpp"
#include "quorvel/codec.hpp"

namespace kiv::e2e {
namespace {

// Folds four cases into null: no `e2e`, not an object, key missing, value not a string. Otherwise
// the pointer refers into the envelope and is valid only while that stays unchanged.
const std::string* e2e_text(const envelope::Envelope& e, const char* key) {
  if (!e.e2e || !e.e2e->is_object()) return nullptr;
  const auto it = e.e2e->find(key);
  if (it == e.e2e->end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

EngineKeys make_engine_keys(std::string engine_id, std::string kex) {
  EngineKeys keys;
  mlkem768::KeyPair mlkem = mlkem768::keygen();
  // Only the decapsulation key is moved out; `mlkem.encapsulation_key` is still needed below for
  // the identity text.
  keys.mlkem_decapsulation_key = std::move(mlkem.decapsulation_key);
  keys.x25519_secret = transport::generate_x25519_secret();
  kiv::system_random(keys.ed25519_seed.span());
  // Just the seed is stored. The signing key is rebuilt from it here to obtain the public half, so
  // the two always belong together.
  const auto signing = envelope::SigningKey::from_seed(keys.ed25519_seed.span());
  keys.identity.engine_id = std::move(engine_id);
  keys.identity.kex = std::move(kex);
  keys.identity.mlkem_encapsulation_key = quorvel::codec::base64url_encode(mlkem.encapsulation_key);
  keys.identity.x25519_public =
      quorvel::codec::base64url_encode(transport::x25519_public_from_secret(keys.x25519_secret));
  keys.identity.ed25519_public = quorvel::codec::base64url_encode(signing.public_key());
  return keys;
}

// Retraces encrypt_request_e2e from the other side: recover both shared secrets, combine them,
// derive the "request" key, then open the body. The first failing check decides the error.
quorvel::Expected<Plaintext, E2eError> open_request(const envelope::Envelope& sealed, const EngineKeys& engine) {
  if (!sealed.e2e || !sealed.e2e->is_object()) return quorvel::unexpected(E2eError::other("e2e"));
  const std::string* ct_text = e2e_text(sealed, "mlkem_ciphertext");
  const auto ct = ct_text ? quorvel::codec::base64url_decode(*ct_text) : std::nullopt;
  // The length check is also what makes the fixed-size span below valid, since that span requires
  // exactly kCiphertextBytes.
  if (!ct || ct->size() != mlkem768::kCiphertextBytes) return quorvel::unexpected(E2eError::other("mlkem_ciphertext"));
  const std::string* x_text = e2e_text(sealed, "client_x25519");
  const auto client_x = x_text ? quorvel::codec::base64url_decode(*x_text) : std::nullopt;
  if (!client_x || client_x->size() != transport::kX25519Bytes) {
    return quorvel::unexpected(E2eError::other("client_x25519"));
  }

  // ML-KEM rejects implicitly: a wrong ciphertext of the right length gives a different secret,
  // not an error. It surfaces only as the tag mismatch at the end.
  const mlkem768::SharedSecret ss_mlkem = mlkem768::decapsulate(
      engine.mlkem_decapsulation_key, std::span<const std::uint8_t, mlkem768::kCiphertextBytes>(ct->data(), ct->size()));
  auto ss_x = transport::x25519_agree(engine.x25519_secret,
                                      std::span<const std::uint8_t, transport::kX25519Bytes>(client_x->data(), 32));
  if (!ss_x) return quorvel::unexpected(E2eError::from_transport(ss_x.error()));
  const auto secret = transport::combine_shared_secrets(ss_mlkem.span(), ss_x->span());
  // The engine's own id is used, not the envelope's. A request sealed for another id, or with a
  // changed kid or nonce, therefore derives a different key and ends as a crypto error, although
  // the associated data is empty.
  auto key = derive_e2e_key(secret.span(), "request", engine.identity.engine_id, sealed.kid, sealed.nonce);
  if (!key) return quorvel::unexpected(key.error());

  if (!sealed.iv) return quorvel::unexpected(E2eError::other("iv"));
  const auto iv = quorvel::codec::base64url_decode(*sealed.iv);
  if (!iv) return quorvel::unexpected(E2eError::other("iv"));
  if (iv->size() != kIvBytes) return quorvel::unexpected(E2eError::other("iv len"));
  // A missing ciphertext and bad base64url share one error. A decoded body below 16 bytes passes
  // here, but aead_open refuses it, so it is reported as a crypto error.
  const auto body = sealed.ciphertext ? quorvel::codec::base64url_decode(*sealed.ciphertext) : std::nullopt;
  if (!body) return quorvel::unexpected(E2eError::other("ciphertext"));
  Plaintext plaintext;
  if (!detail::aead_open(*key, std::span<const std::uint8_t, kIvBytes>(iv->data(), kIvBytes), {}, *body, plaintext)) {
    return quorvel::unexpected(E2eError::crypto());
  }
  return plaintext;
}

// Encapsulates to the client's share and returns the resulting server share together with the key
// derived from the same secret. The client can derive this key only from that share, so keep the
// pair together for the whole reply.
quorvel::Expected<ReplyKey, E2eError> make_reply_key(const envelope::Envelope& sealed_request) {
  const std::string* share_text = e2e_text(sealed_request, "client_share");
  const auto share = share_text ? quorvel::codec::base64url_decode(*share_text) : std::nullopt;
  if (!share) return quorvel::unexpected(E2eError::other("client_share"));
  auto enc = transport::hybrid_encapsulate_to_share(*share);
  if (!enc) return quorvel::unexpected(E2eError::from_transport(enc.error()));
  // The fallback must equal the one in reply_opening_key; different ids would give the two sides
  // different keys.
  const std::string_view engine_id =
      sealed_request.engine_id ? std::string_view(*sealed_request.engine_id) : std::string_view("engine-dev");
  auto key = derive_e2e_key(enc->secret.span(), "response", engine_id, sealed_request.kid, sealed_request.nonce);
  if (!key) return quorvel::unexpected(key.error());
  return ReplyKey{quorvel::codec::base64url_encode(enc->server_share), std::move(*key)};
}

std::string seal_stream_chunk(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> iv, std::uint32_t seq,
                              std::span<const std::uint8_t> plaintext) {
  // The nonce's first four bytes are the big-endian seq and double as associated data: seq 5 gives
  // 00 00 00 05. A seq must not be reused for other text under the same key and iv, since that
  // repeats the nonce. An empty plaintext still seals to a 16-byte tag.
  const auto nonce = chunk_nonce(iv, seq);
  return quorvel::codec::base64url_encode(
      detail::aead_seal(key, nonce, std::span<const std::uint8_t>(nonce.data(), 4), plaintext));
}

}  // namespace kiv::e2e

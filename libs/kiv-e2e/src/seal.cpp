// Request sealing.
#include "kiv/e2e/seal.hpp"

#include <openssl/crypto.h>

#include <cstring>

#include "crypto.hpp"
#include "kiv/envelope/signing.hpp"
#include "quorvel/codec.hpp"

namespace kiv::e2e {

// Generates the client's hybrid key pair and keeps it inside the returned session. The caller
// passes the session's client_share() to encrypt_request_e2e() and must hold on to the session,
// because the replies are opened with it.
quorvel::Expected<ClientResponseSession, E2eError> make_client_share() {
  ClientResponseSession session{transport::generate_hybrid_keypair(), {}};
  const auto& share = session.keypair.public_share();
  // The offset computed below, share.size() minus kX25519Bytes, would wrap around on a shorter
  // share, so the length is settled before the tail of the share is copied.
  if (share.size() != transport::kClientShareBytes) return quorvel::unexpected(E2eError::other("client share x25519"));
  std::memcpy(session.client_x25519_public.data(), share.data() + share.size() - transport::kX25519Bytes,
              transport::kX25519Bytes);
  return session;
}

// Lets the caller fix the X25519 half by supplying the raw secret; the ML-KEM half is still
// encapsulated inside the overload below.
quorvel::Expected<HybridEncapsulation, E2eError> hybrid_encapsulate(const EngineIdentity& identity,
                                                                    const transport::X25519Secret& ephemeral_secret) {
  return hybrid_encapsulate(identity, transport::X25519PrivateKey::from_secret(ephemeral_secret));
}

// The ML-KEM key is decoded, parsed and used before the X25519 key is looked at, so an identity
// with two bad keys reports the ML-KEM fault. Tests pin that order.
quorvel::Expected<HybridEncapsulation, E2eError> hybrid_encapsulate(const EngineIdentity& identity,
                                                                    const transport::X25519PrivateKey& ephemeral) {
  auto ek_bytes = decode_engine_mlkem_key(identity);
  if (!ek_bytes) return quorvel::unexpected(ek_bytes.error());
  auto ek = transport::parse_mlkem_encapsulation_key(*ek_bytes);
  if (!ek) return quorvel::unexpected(E2eError::from_transport(ek.error()));
  auto enc = mlkem768::encapsulate(*ek);
  if (!enc) return quorvel::unexpected(E2eError::from_transport(transport::TransportError::mlkem(transport::kInvalidEncapsulationKey)));
  auto x_pub = decode_engine_x25519_key(identity);
  if (!x_pub) return quorvel::unexpected(x_pub.error());
  auto x_shared = ephemeral.agree(*x_pub);
  if (!x_shared) return quorvel::unexpected(E2eError::from_transport(x_shared.error()));
  HybridEncapsulation out{transport::combine_shared_secrets(enc->shared_secret.span(), x_shared->span()),
                          enc->ciphertext};
  return out;  // the X25519 value and the ML-KEM secret wipe themselves here
}

// Both ends must build identical bytes here, so the order of the parts is part of the protocol.
std::string e2e_info(std::string_view label, std::string_view engine_id, std::string_view kid,
                     std::string_view nonce) {
  std::string info = "KIV-E2E-v1";
  info.append(label).append(engine_id).append(kid).append(nonce);
  return info;
}

// The label keeps request and response keys apart, while engine_id, kid and nonce tie the key to
// one envelope: changing the nonce afterwards yields another key and the tag check fails.
quorvel::Expected<E2eKey, E2eError> derive_e2e_key(std::span<const std::uint8_t> hybrid_secret, std::string_view label,
                                                   std::string_view engine_id, std::string_view kid,
                                                   std::string_view nonce) {
  const std::string info = e2e_info(label, engine_id, kid, nonce);
  E2eKey key;
  if (!detail::hkdf_sha256(hybrid_secret, quorvel::codec::as_bytes(info), key.span())) {
    return quorvel::unexpected(E2eError::other("hkdf expand"));
  }
  return key;
}

// Set kid and nonce before the call, since the key depends on them, and sign after it, since enc,
// engine_id, payload_hash, iv, ciphertext and e2e are rewritten here. On an error the envelope
// stays partly updated: enc and engine_id are new, but iv, ciphertext and e2e still hold their
// earlier values.
quorvel::Expected<void, E2eError> encrypt_request_e2e(envelope::Envelope& envelope, const EngineIdentity& identity,
                                                      const envelope::Json& payload,
                                                      std::optional<std::span<const std::uint8_t>> client_share) {
  envelope.enc = envelope::kEncE2eHybridPq;
  envelope.engine_id = identity.engine_id;
  // A sealed envelope never carries the plaintext payload, so it is dropped up front
  // instead of being copied in and removed after encryption: a failed seal then leaves
  // no payload behind either, and the caller discards such an envelope anyway.
  envelope.payload.reset();
  // Hashing comes before dump() because it rejects non-finite numbers, which dump() would quietly
  // write as null.
  auto hash = envelope::compute_payload_hash(payload);
  if (!hash) return quorvel::unexpected(E2eError::from_envelope(hash.error()));
  envelope.payload_hash = std::move(*hash);

  std::string plaintext;
  // dump() throws on a string that is not valid UTF-8; callers expect an error value instead of an
  // exception.
  try {
    plaintext = payload.dump();  // compact, members in the payload's own order
  } catch (const envelope::Json::exception& e) {
    return quorvel::unexpected(E2eError::other(e.what()));
  }
  // Declared after plaintext, so it is destroyed first and cleanses the buffer while the string
  // still owns it, on early returns too.
  struct Wipe {
    std::string& s;
    ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
  } wipe_plaintext{plaintext};

  // The ephemeral secret lives only in its key object, freed (and wiped) on every path.
  const transport::X25519PrivateKey ephemeral = transport::X25519PrivateKey::generate();
  const transport::X25519Public client_x25519 = ephemeral.public_key();
  auto encapsulated = hybrid_encapsulate(identity, ephemeral);
  if (!encapsulated) return quorvel::unexpected(encapsulated.error());
  auto key = derive_e2e_key(encapsulated->secret.span(), "request", identity.engine_id, envelope.kid, envelope.nonce);
  if (!key) return quorvel::unexpected(key.error());

  // The envelope's aad is not fed to the cipher. The sealed bytes are the plaintext plus a 16-byte
  // tag, so "null" becomes 20 bytes.
  const auto iv = detail::random_iv();
  const std::vector<std::uint8_t> sealed = detail::aead_seal(*key, iv, {}, quorvel::codec::as_bytes(plaintext));

  envelope.iv = quorvel::codec::base64url_encode(iv);
  envelope.ciphertext = quorvel::codec::base64url_encode(sealed);

  E2eFields fields;
  fields.kex = kKexName;
  if (client_share) fields.client_share = quorvel::codec::base64url_encode(*client_share);
  fields.mlkem_ciphertext = quorvel::codec::base64url_encode(encapsulated->mlkem_ciphertext);
  fields.client_x25519 = quorvel::codec::base64url_encode(client_x25519);
  fields.content_alg = kContentAlg;
  fields.engine_mlkem_encap = identity.mlkem_encapsulation_key;
  fields.engine_x25519 = identity.x25519_public;
  // Replaces the whole e2e object, so extra members such as an epoch have to be merged in after
  // sealing.
  envelope.e2e = serialize_e2e_fields(fields);
  return {};
}

}  // namespace kiv::e2e

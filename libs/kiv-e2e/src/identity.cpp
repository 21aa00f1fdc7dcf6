// Engine identity decoding, E2eFields and E2eError texts.
#include "kiv/e2e/identity.hpp"

#include <cstring>

#include "quorvel/codec.hpp"

namespace kiv::e2e {

// The prefix tells which layer failed; Transport and Envelope take their text from the nested
// error, the others from `text`. Kind Other with "iv len" reads "e2e: iv len".
std::string E2eError::display() const {
  switch (kind) {
    case Kind::Transport: return "transport: " + transport.display();
    case Kind::Envelope: return "envelope: " + envelope.display();
    case Kind::Crypto: return "crypto: " + text;
    case Kind::Other: return "e2e: " + text;
  }
  // Reached only if `kind` holds a value outside the four cases.
  return "e2e: " + text;
}

quorvel::Expected<mlkem768::EncapsulationKey, E2eError> decode_engine_mlkem_key(const EngineIdentity& identity) {
  const auto bytes = quorvel::codec::base64url_decode(identity.mlkem_encapsulation_key);
  if (!bytes) return quorvel::unexpected(E2eError::other("invalid mlkem_encapsulation_key"));
  // Has to come before the memcpy, which reads ek.size() bytes from the decoded buffer. With 1183
  // bytes the text is "mlkem encap len 1183 expected 1184".
  if (bytes->size() != mlkem768::kEncapsulationKeyBytes) {
    return quorvel::unexpected(E2eError::other("mlkem encap len " + std::to_string(bytes->size()) + " expected " +
                                               std::to_string(mlkem768::kEncapsulationKeyBytes)));
  }
  mlkem768::EncapsulationKey ek;
  std::memcpy(ek.data(), bytes->data(), ek.size());
  return ek;
}

quorvel::Expected<transport::X25519Public, E2eError> decode_engine_x25519_key(const EngineIdentity& identity) {
  const auto bytes = quorvel::codec::base64url_decode(identity.x25519_public);
  if (!bytes) return quorvel::unexpected(E2eError::other("invalid x25519_public"));
  // Only the length is tested; a low-order key passes here and fails later in the X25519 step.
  if (bytes->size() != transport::kX25519Bytes) return quorvel::unexpected(E2eError::other("x25519_public length"));
  transport::X25519Public key;
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

envelope::Json serialize_e2e_fields(const E2eFields& fields) {
  envelope::Json obj = envelope::Json::object();
  obj["kex"] = fields.kex;
  // The test comes before obj[...], because indexing a missing key would insert a null. e2e_text
  // on the engine side then finds no such key.
  if (fields.client_share) obj["client_share"] = *fields.client_share;
  if (fields.mlkem_ciphertext) obj["mlkem_ciphertext"] = *fields.mlkem_ciphertext;
  obj["client_x25519"] = fields.client_x25519;
  obj["content_alg"] = fields.content_alg;
  obj["engine_mlkem_encap"] = fields.engine_mlkem_encap;
  obj["engine_x25519"] = fields.engine_x25519;
  if (fields.server_share) obj["server_share"] = *fields.server_share;
  return obj;
}

}  // namespace kiv::e2e

// An engine's public identity and the decoding of its keys, and
// the E2eFields object that sealing writes into an envelope's `e2e`.
//
// Thread-safety: re-entrant, no state.
#pragma once

#include <optional>
#include <string>

#include "kiv/e2e/error.hpp"
#include "kiv/envelope/json.hpp"
#include "kiv/mlkem/mlkem768.hpp"
#include "kiv/transport/hybrid.hpp"
#include "quorvel/expected.hpp"

namespace kiv::e2e {

// EngineIdentity: all texts; binary values base64url without padding.
// Reading from JSON (command records) belongs to the envelope client; key lengths are
// verified here, when sealing.
struct EngineIdentity {
  std::string engine_id;
  std::string kex;                      // not read: every request seals as "X25519MLKEM768"
  std::string mlkem_encapsulation_key;  // 1184 bytes once decoded (1579 characters)
  std::string x25519_public;            // 32 bytes once decoded (43 characters)
  std::string ed25519_public;           // not read by sealing

  bool operator==(const EngineIdentity&) const = default;
};

inline constexpr const char* kKexName = "X25519MLKEM768";
inline constexpr const char* kContentAlg = "chacha20poly1305";

// decode_engine_mlkem_key: base64url without padding ("invalid mlkem_encapsulation_key"
// otherwise), exactly 1184 bytes ("mlkem encap len {n} expected 1184" otherwise).
// Only the length is checked here; the FIPS 203 modulus check is
// transport::parse_mlkem_encapsulation_key.
quorvel::Expected<mlkem768::EncapsulationKey, E2eError> decode_engine_mlkem_key(const EngineIdentity& identity);

// decode_engine_x25519_key: base64url without padding ("invalid x25519_public"
// otherwise), exactly 32 bytes ("x25519_public length" otherwise).
quorvel::Expected<transport::X25519Public, E2eError> decode_engine_x25519_key(const EngineIdentity& identity);

// E2eFields: the content of an envelope's `e2e` object, 8 texts in key order; absent
// optional fields are omitted (never null).
struct E2eFields {
  std::string kex;                              // 1 "X25519MLKEM768"
  std::optional<std::string> client_share;      // 2 base64url of the 1216-byte share
  std::optional<std::string> mlkem_ciphertext;  // 3 base64url of 1088 bytes
  std::string client_x25519;                    // 4 base64url of 32 bytes
  std::string content_alg;                      // 5 "chacha20poly1305"
  std::string engine_mlkem_encap;               // 6 the identity's text, as it stands
  std::string engine_x25519;                    // 7 the identity's text, as it stands
  std::optional<std::string> server_share;      // 8 reply direction only
};

// serialize_e2e_fields: the JSON object of E2eFields, keys in table order.
envelope::Json serialize_e2e_fields(const E2eFields& fields);

}  // namespace kiv::e2e

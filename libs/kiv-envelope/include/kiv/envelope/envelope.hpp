// The Envelope record of the envelope protocol: reading, writing.
//
// 16 fields in record order (the order of keys in the JSON the host writes and the order
// of elements in the array form of the reader). Optional fields are std::nullopt when
// absent; an optional field never holds JSON null (null on input reads as absent).
// An empty text is a valid value of every text field.
//
// Thread-safety: the functions are re-entrant. An Envelope is a plain value: sealing and
// signing change it in place and need exclusive access to it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/envelope/json.hpp"
#include "quorvel/expected.hpp"

namespace kiv::envelope {

inline constexpr const char* kEncNone = "none";
inline constexpr const char* kEncE2eHybridPq = "e2e-hybrid-pq";

struct Envelope {
  std::string kiv_version;                // 1  required; the page sends "1.0"
  std::string alg;                        // 2  required; "EdDSA"; not interpreted
  std::string enc;                        // 3  required; "none" or "e2e-hybrid-pq"
  std::string kid;                        // 4  required; client signing key id
  std::string recipient;                  // 5  required; e.g. "quorvel-gateway"
  std::optional<std::string> engine_id;   // 6
  std::string ts;                         // 7  required; not interpreted
  std::string nonce;                      // 8  required; per-request nonce text
  std::string payload_hash;               // 9  required, may be empty
  std::optional<Json> payload;            // 10 the clear request; sealing removes it
  std::optional<std::string> ciphertext;  // 11 base64url
  std::optional<std::string> iv;          // 12 base64url
  std::optional<Json> aad;                // 13 carried and signed, never read
  std::optional<Json> meta;               // 14 carried, never signed
  std::optional<Json> e2e;                // 15 E2eFields object (+ ephemeral_epoch)
  std::optional<std::string> sig;         // 16 base64url Ed25519 signature (86 chars)

  bool operator==(const Envelope&) const = default;
};

// The 16 keys in record order.
inline constexpr std::array<const char*, 16> kEnvelopeKeys = {
    "kiv_version", "alg", "enc", "kid", "recipient", "engine_id", "ts", "nonce",
    "payload_hash", "payload", "ciphertext", "iv", "aad", "meta", "e2e", "sig"};

// visit_envelope: reads an Envelope from a JSON value.
// - object: members matched byte for byte against the 16 keys, unknown keys dropped,
//   members taken in order, first error ends the reading; then the first missing
//   required field in record order fails with "missing field `{key}`";
// - array: the 16 fields by position; fewer elements fail with
//   "invalid length {n}, expected struct Envelope with 16 elements", more with
//   "invalid length {n}, expected fewer elements in array";
// - anything else: "invalid type: {found}, expected struct Envelope".
// A text field holding a non-string fails with "invalid type: {found}, expected a string"
// (e.g. `ts` = 5: "invalid type: integer `5`, expected a string").
// The error is the bare text, without position; command readers add their own prefix.
quorvel::Expected<Envelope, std::string> visit_envelope(const Json& value);

// The Envelope as a JSON object: record order, absent optional fields left out.
Json envelope_to_json(const Envelope& envelope);

// serialize_envelope: compact JSON text (no white space) of envelope_to_json(). This is
// not the canonical form. Throws nothing: a JSON value that cannot be written (invalid
// UTF-8 in a programmatically built text) is written with U+FFFD replacements.
std::string serialize_envelope(const Envelope& envelope);

}  // namespace kiv::envelope

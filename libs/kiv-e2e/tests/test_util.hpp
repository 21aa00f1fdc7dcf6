// Shared helpers of the kiv-e2e tests.
#pragma once

#include <string>

#include "kiv/e2e/engine_side.hpp"
#include "kiv/envelope/envelope.hpp"
#include "kiv/envelope/json.hpp"
#include "quorvel/codec.hpp"

namespace kiv::e2e::test {

inline envelope::Envelope base_envelope() {
  return *envelope::visit_envelope(*envelope::parse_json(
      R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"client-key-1","recipient":"quorvel-gateway",)"
      R"("ts":"2025-06-01T12:00:00Z","nonce":"6f1c2a9e-0d4b-4c1e-9a57-3b8e2f1d0c77","payload_hash":""})"));
}

inline envelope::Json chat_payload() {
  return *envelope::parse_json(
      R"({"model":"m-1","stream":true,"messages":[{"role":"user","content":"héllo \u007f"}],"temperature":0.7})");
}

// Flips one bit of the byte at `index` of a base64url text's decoded bytes.
inline std::string flip_decoded_byte(const std::string& text, std::size_t index) {
  auto bytes = *quorvel::codec::base64url_decode(text);
  bytes[index] ^= 0x01;
  return quorvel::codec::base64url_encode(bytes);
}

inline std::size_t decoded_size(const std::string& text) { return quorvel::codec::base64url_decode(text)->size(); }

}  // namespace kiv::e2e::test

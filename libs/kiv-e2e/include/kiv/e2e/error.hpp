// E2eError: the error of the end-to-end layer (request sealing, reply opening), four kinds.
//
//   kind       carries                                  display()
//   Transport  a kiv::transport::TransportError         "transport: {transport error}"
//   Envelope   a kiv::envelope::EnvelopeError           "envelope: {envelope error}"
//   Crypto     the cipher's failure text (kAeadError)    "crypto: {text}"
//   Other      a short text                              "e2e: {text}"
//
// Texts raised by this library (exact):
//   Other:     "invalid mlkem_encapsulation_key", "mlkem encap len {n} expected 1184",
//              "invalid x25519_public", "x25519_public length", "hkdf expand",
//              "client share x25519", "server_share", "iv", "iv len",
//              "chunk ciphertext", "chunk too short", and the JSON writer's message
//   Transport: "ml-kem error: invalid encapsulation key",
//              "invalid share length: expected 1120, got {n}",
//              "x25519 error: all-zero shared secret (low-order public key)"
//   Crypto:    "aead::Error"
//   Envelope:  the EnvelopeError's text (payload_hash computation)
// The envelope client (src/kiv_client) wraps the display text once more as "kiv e2e: {}".
#pragma once

#include <string>

#include "kiv/envelope/error.hpp"
#include "kiv/transport/error.hpp"

namespace kiv::e2e {

inline constexpr const char* kAeadError = "aead::Error";

struct E2eError {
  enum class Kind { Transport, Envelope, Crypto, Other };

  Kind kind = Kind::Other;
  transport::TransportError transport;  // Transport only
  envelope::EnvelopeError envelope;     // Envelope only
  std::string text;                     // Crypto and Other

  static E2eError from_transport(transport::TransportError e) {
    E2eError out;
    out.kind = Kind::Transport;
    out.transport = std::move(e);
    return out;
  }
  static E2eError from_envelope(envelope::EnvelopeError e) {
    E2eError out;
    out.kind = Kind::Envelope;
    out.envelope = std::move(e);
    return out;
  }
  static E2eError crypto(std::string text = kAeadError) {
    E2eError out;
    out.kind = Kind::Crypto;
    out.text = std::move(text);
    return out;
  }
  static E2eError other(std::string text) {
    E2eError out;
    out.kind = Kind::Other;
    out.text = std::move(text);
    return out;
  }

  std::string display() const;
};

// display_e2e_error: the display text of the table above.
inline std::string display_e2e_error(const E2eError& error) { return error.display(); }

}  // namespace kiv::e2e

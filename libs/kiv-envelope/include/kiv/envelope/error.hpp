// EnvelopeError: the error of the envelope package, 15 kinds, and
// EnvelopeSignError, the error of the signing primitives (4 kinds, only ever carried
// inside CryptoFailure).
//
//   kind                     display()
//   CryptoFailure            "kiv crypto error: {sign error}"
//   JsonFailure              "json error: {text}"
//   CanonicalizationFailure  "canonicalization error: {text}"   (raised: "non-finite number")
//   InvalidEnvelope          "invalid envelope: {text}"          (raised: kRequiresPayloadHash)
//   UnsupportedVersion       "unsupported kiv_version: {text}"
//   UnsupportedAlg           "unsupported alg: {text}"
//   UnsupportedEnc           "unsupported enc: {text}"
//   InvalidTimestamp         "invalid timestamp: {text}"
//   ReplayDetected           "replay detected for kid={text} nonce={text2}"
//   InvalidSignature         "invalid signature"
//   PayloadHashMismatch      "payload hash mismatch"
//   InvalidModelId           "invalid model id: {text}"
//   EncryptionFailed         "encryption failed: {text}"
//   DecryptionFailed         "decryption failed: {text}"
//   InvalidRecipient         "invalid recipient: expected {text}, got {text2}"
//
// Callers in other layers prefix the display text: "envelope: " (kiv-e2e) and
// "kiv envelope: " (the envelope client, src/kiv_client).
#pragma once

#include <string>

namespace kiv::envelope {

inline constexpr const char* kRequiresPayloadHash = "encrypted envelope requires payload_hash before signing";
inline constexpr const char* kNonFiniteNumber = "non-finite number";

struct EnvelopeSignError {
  enum class Kind { InvalidPublicKey, InvalidSecretKey, SignatureVerificationFailed, InvalidSignatureEncoding };
  Kind kind = Kind::InvalidSecretKey;
  // "invalid public key", "invalid secret key", "signature verification failed",
  // "invalid signature encoding"
  std::string display() const;
};

struct EnvelopeError {
  enum class Kind {
    CryptoFailure,
    JsonFailure,
    CanonicalizationFailure,
    InvalidEnvelope,
    UnsupportedVersion,
    UnsupportedAlg,
    UnsupportedEnc,
    InvalidTimestamp,
    ReplayDetected,
    InvalidSignature,
    PayloadHashMismatch,
    InvalidModelId,
    EncryptionFailed,
    DecryptionFailed,
    InvalidRecipient,
  };

  Kind kind = Kind::InvalidEnvelope;
  std::string text;   // the first carried value (unused by kinds without one)
  std::string text2;  // ReplayDetected: nonce; InvalidRecipient: the recipient found
  EnvelopeSignError sign_error;  // CryptoFailure only

  static EnvelopeError make(Kind kind, std::string text = {}, std::string text2 = {}) {
    EnvelopeError e;
    e.kind = kind;
    e.text = std::move(text);
    e.text2 = std::move(text2);
    return e;
  }
  static EnvelopeError crypto(EnvelopeSignError sign) {
    EnvelopeError e;
    e.kind = Kind::CryptoFailure;
    e.sign_error = sign;
    return e;
  }

  std::string display() const;
};

// display_envelope_error: the display text of the table above.
inline std::string display_envelope_error(const EnvelopeError& error) { return error.display(); }

}  // namespace kiv::envelope

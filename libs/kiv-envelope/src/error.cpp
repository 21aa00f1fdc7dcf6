/*
 * Turns the two error records into one-line messages. EnvelopeError::display() picks a prefix by
 * kind and appends the detail held in text, and for CryptoFailure it hands over to
 * EnvelopeSignError::display() on the nested sign_error.
 */
#include "kiv/envelope/error.hpp"

namespace kiv::envelope {

std::string EnvelopeSignError::display() const {
  switch (kind) {
    case Kind::InvalidPublicKey: return "invalid public key";
    case Kind::InvalidSecretKey: return "invalid secret key";
    case Kind::SignatureVerificationFailed: return "signature verification failed";
    case Kind::InvalidSignatureEncoding: return "invalid signature encoding";
  }
  // Reached only when kind matches none of the cases; the switch has no default, so a compiler
  // that checks enum switches can point out a missing one.
  return "invalid secret key";
}

std::string EnvelopeError::display() const {
  switch (kind) {
    case Kind::CryptoFailure: return "kiv crypto error: " + sign_error.display();
    case Kind::JsonFailure: return "json error: " + text;
    case Kind::CanonicalizationFailure: return "canonicalization error: " + text;
    case Kind::InvalidEnvelope: return "invalid envelope: " + text;
    case Kind::UnsupportedVersion: return "unsupported kiv_version: " + text;
    case Kind::UnsupportedAlg: return "unsupported alg: " + text;
    case Kind::UnsupportedEnc: return "unsupported enc: " + text;
    case Kind::InvalidTimestamp: return "invalid timestamp: " + text;
    // This kind uses both details, text for the kid and text2 for the nonce.
    case Kind::ReplayDetected: return "replay detected for kid=" + text + " nonce=" + text2;
    case Kind::InvalidSignature: return "invalid signature";
    case Kind::PayloadHashMismatch: return "payload hash mismatch";
    case Kind::InvalidModelId: return "invalid model id: " + text;
    case Kind::EncryptionFailed: return "encryption failed: " + text;
    case Kind::DecryptionFailed: return "decryption failed: " + text;
    // The order matters: text is the expected recipient, text2 the one received.
    case Kind::InvalidRecipient: return "invalid recipient: expected " + text + ", got " + text2;
  }
  return "invalid envelope: " + text;
}

}  // namespace kiv::envelope

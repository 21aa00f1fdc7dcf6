// TransportError: the error of the hybrid key encapsulation, three kinds.
//
//   kind                carries                     display_transport_error()
//   MlKem               a text                      "ml-kem error: {text}"
//   InvalidShareLength  expected and actual length  "invalid share length: expected {e}, got {a}"
//   X25519              an optional detail          "x25519 error", or "x25519 error: {detail}"
//
// Quorvel raises X25519 for an all-zero X25519 shared value, which only a low-order
// (malicious) public key produces: the detail is kX25519LowOrderDetail. Rejecting it is
// deliberate: an all-zero value would let such a peer fix the X25519 half of the hybrid
// secret, so it is refused rather than used.
#pragma once

#include <cstddef>
#include <string>

namespace kiv::transport {

inline constexpr const char* kInvalidEncapsulationKey = "invalid encapsulation key";
inline constexpr const char* kX25519LowOrderDetail = "all-zero shared secret (low-order public key)";

struct TransportError {
  enum class Kind { MlKem, InvalidShareLength, X25519 };

  Kind kind = Kind::MlKem;
  std::string text;         // MlKem: the message; X25519: the detail (may be empty)
  std::size_t expected = 0;  // InvalidShareLength
  std::size_t actual = 0;    // InvalidShareLength

  static TransportError mlkem(std::string text) { return {Kind::MlKem, std::move(text), 0, 0}; }
  static TransportError invalid_share_length(std::size_t expected, std::size_t actual) {
    return {Kind::InvalidShareLength, {}, expected, actual};
  }
  static TransportError x25519(std::string detail = {}) { return {Kind::X25519, std::move(detail), 0, 0}; }

  std::string display() const;
};

// The display text of the table above.
std::string display_transport_error(const TransportError& error);

}  // namespace kiv::transport

/*
 * Turns a transport error into display text chosen by its kind, adding the expected and actual
 * sizes for a wrong share length.
 */
#include "kiv/transport/error.hpp"

namespace kiv::transport {

std::string TransportError::display() const {
  switch (kind) {
    case Kind::MlKem:
      return "ml-kem error: " + text;
    case Kind::InvalidShareLength:
      return "invalid share length: expected " + std::to_string(expected) + ", got " + std::to_string(actual);
    case Kind::X25519:
      return text.empty() ? std::string("x25519 error") : "x25519 error: " + text;
  }
  // Reached only if kind holds none of the values listed above.
  return "x25519 error";
}

std::string display_transport_error(const TransportError& error) { return error.display(); }

}  // namespace kiv::transport

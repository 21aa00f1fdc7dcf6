// The canonical JSON byte form of the envelope protocol, the input of payload_hash
// and of the envelope signature. Byte-exact rules:
// - no white space anywhere; null, true, false;
// - integers (both kinds) in plain decimal, full 64-bit ranges;
// - doubles: NaN/infinity fail ("non-finite number"); -0.0 -> "-0", 0.0 -> "0.0";
//   otherwise the shortest round-trip digits; decimal exponent E of the first digit in
//   [-5, 15] -> plain notation ("100.0", "0.5", "0.00001", "1000000000000000.0"), else
//   exponent notation with a signed exponent ("1e+16", "1.5e-7", "5e-324");
// - texts: \" \\ \b \t \n \f \r; every other U+0000..U+001F and U+007F..U+009F as
//   \u00xx (lower-case hex); everything else (solidus, U+2028, non-ASCII) as its bytes;
// - arrays in order; object members sorted by their keys' UTF-8 bytes (unsigned, a
//   prefix first), at every depth.
//
// Thread-safety: re-entrant, no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/envelope/error.hpp"
#include "kiv/envelope/json.hpp"
#include "quorvel/expected.hpp"

namespace kiv::envelope {

// write_canonical_value: appends the canonical bytes of `value` to `out`. Fails only with
// CanonicalizationFailure "non-finite number" (and, for nlohmann-only value kinds that
// JSON text cannot produce, "binary value" / "discarded value"). On failure `out` may
// hold a partial prefix.
quorvel::Expected<void, EnvelopeError> write_canonical_value(const Json& value, std::string& out);

// write_canonical_string: appends the canonical string form (with quotation marks).
// Cannot fail; bytes that are not valid UTF-8 are copied unchanged.
void write_canonical_string(std::string_view text, std::string& out);

// SHA-256 over the canonical bytes of a value, streamed (the canonical form of a large
// payload is never held in memory whole). Fails like write_canonical_value.
quorvel::Expected<std::array<std::uint8_t, 32>, EnvelopeError> canonical_sha256(const Json& value);

// Convenience: the canonical bytes of a value.
quorvel::Expected<std::string, EnvelopeError> canonical_json(const Json& value);

// Shortest round-trip formatting of a finite double in the canonical notation above
// (exposed for tests and for the page-twin checks).
std::string canonical_double(double value);

}  // namespace kiv::envelope

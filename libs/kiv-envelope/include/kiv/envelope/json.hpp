// The JSON value type of the envelope protocol and the reader's error words.
//
// Json is nlohmann::ordered_json: objects keep their members in the order in which they
// were read or inserted (the compact writer and the sealed plaintext rely on that, so a
// payload keeps the member order it was given). Number kinds map as follows:
//   unsigned 64-bit integer -> number_unsigned, signed 64-bit -> number_integer,
//   every other number -> number_float (double).
//
// Thread-safety: all functions are re-entrant and keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quorvel/expected.hpp"

namespace kiv::envelope {

using Json = nlohmann::ordered_json;

// Parses a JSON text with the number kinds above: a number written without
// fraction and exponent is an unsigned integer when it is >= 0 and fits 64 bits, a
// signed integer when it is below zero and fits; everything else (a fraction or an
// exponent, too large for 64 bits, and the text -0) is a double. (nlohmann alone would
// read -0 as the integer 0; parse_json reads it as the double -0.0.)
// Duplicate keys: the last value wins at the position of the first. On failure the
// error is the JSON library's message, or "recursion limit exceeded at line {l} column {c}"
// for arrays and objects nested deeper than quorvel::kMaxJsonDepth.
quorvel::Expected<Json, std::string> parse_json(std::string_view text);

// ---- Reader error words ------------------------------------------------------------
// The record readers of the envelope client report failures in one fixed set of words
// ("invalid type: ...", "missing field `...`", ...). These helpers produce exactly those
// words so every reader (the Envelope here; the engine command records of the envelope
// client) agrees.

// What was found, for "invalid type: {}, expected {}":
//   null -> "null";  true -> "boolean `true`";  5 -> "integer `5`";  -3 -> "integer `-3`";
//   1.5 -> "floating point `1.5`" (shortest round-trip digits, ".0" for integral values,
//   exponent form "1e16" / "1e-6", without a "+", outside 1e-5 <= |x| < 1e16);
//   "ab" -> "string \"ab\"" (debug-escaped);  array -> "sequence";  object -> "map".
std::string describe_unexpected(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(const Json& found, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length_text(std::size_t length, std::string_view expected);
// "invalid value: integer `{value}`, expected {expected}" (value printed in decimal)
std::string invalid_value_text(const Json& found, std::string_view expected);
// "missing field `{name}`"
std::string missing_field_text(std::string_view name);
// "duplicate field `{name}`"
std::string duplicate_field_text(std::string_view name);

}  // namespace kiv::envelope

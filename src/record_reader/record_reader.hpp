// Reading rules of the records that the page hands to the host commands (envelope client,
// HTTP bridge, skill store). Each failure is a text in the wording the page knows:
//   invalid type: {found}, expected {what}
//   invalid value: {found}, expected {what}
//   invalid length {n}, expected {what}
//   missing field `{name}`   /   duplicate field `{name}`
// {found} describes a JSON value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
//
// A record is read from an object (members by exact key, unknown keys skipped, the
// first missing required field in field order reported) or from an array (elements by
// position in field order). Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace quorvel::record_reader {

using Json = nlohmann::ordered_json;
// Header-like text maps keep the order in which the page wrote them.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

std::string describe_json_value(const Json& value);
Error invalid_type(const Json& found, std::string_view expected);
Error invalid_value(const Json& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

// Field readers. Integers: a number with a fraction or exponent is a type error, a
// negative or too large integer an invalid value.
Result<std::string> read_text(const Json& value);
Result<bool> read_boolean(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
// A JSON object whose every value is text ("a map", then "a string" per value).
Result<TextPairs> read_text_map(const Json& value);

struct RecordField {
  std::string_view name;
  // Required fields must be given; the others may be absent (their reader sees nothing).
  bool required;
};

struct RecordShape {
  std::string_view struct_name;           // e.g. "KivHttpPostRequest"
  std::span<const RecordField> fields;    // in field order
  // Fewest elements the array form needs (fields past it take their defaults).
  std::size_t min_array_length;
};

// Called once for each field that is given, in the order met, with its index in the
// shape and its value. A failure ends the reading with that text.
using FieldVisitor = std::function<Status(std::size_t index, const Json& value)>;

// Reads an object or an array per `shape`; any other value is "invalid type: ...,
// expected struct {name}". After a successful walk, the first required field that was
// not given fails with "missing field `{}`".
Status read_record(const Json& value, const RecordShape& shape, const FieldVisitor& visit);

}  // namespace quorvel::record_reader


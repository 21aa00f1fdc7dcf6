// A strict JSON reader that keeps what the record readers need and nlohmann's DOM drops:
// every member of an object in document order (duplicates included), integer texts as
// written, and the line and column after each value for the reader's messages.
// Errors read "{message} at line {l} column {c}". Private to the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/result.hpp"

namespace zentora_attest::detail {

struct JsonPos {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct JsonValue {
  enum class Type { Null, Bool, Integer, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  bool negative = false;        // Integer: below zero (then `magnitude` is -value)
  std::uint64_t magnitude = 0;  // Integer: absolute value
  std::string text;             // String: decoded value; Integer/Float: the number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;
  std::vector<JsonPos> key_ends;  // position after each member's key
  JsonPos end;                    // position after the value
  // Record readers only: stands for a required field that is absent; `text` names it.
  bool missing_marker = false;

  // Declared here and defaulted below, where JsonValue is complete: `members` holds pairs
  // of JsonValue, which libstdc++ only accepts of a complete type (clang checks this where
  // an implicit member would be defined, at the end of the class).
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(const JsonValue&) = default;
inline JsonValue::JsonValue(JsonValue&&) noexcept = default;
inline JsonValue& JsonValue::operator=(const JsonValue&) = default;
inline JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
inline JsonValue::~JsonValue() = default;

// Nesting deeper than 127 arrays/objects fails ("recursion limit exceeded").
quorvel::Result<JsonValue> parse_json_document(std::string_view bytes);

std::string at(const std::string& message, const JsonPos& pos);

// The reader's description of a value in "invalid type" messages, e.g. "integer `5`", "map".
std::string describe(const JsonValue& value);

}  // namespace zentora_attest::detail

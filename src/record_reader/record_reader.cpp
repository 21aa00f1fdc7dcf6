/*
 * Turns parsed JSON into typed values and reports a mismatch as an error that names both what was
 * found and what was expected. The readers check the JSON type first, then the range, and build
 * their errors from describe_json_value. read_record sits on top: it matches an object by field
 * name or an array by position against a shape, and hands each value to the caller's visitor,
 * which does the actual reading. The first error ends the work and is returned.
 */
#include "record_reader/record_reader.hpp"

#include <charconv>
#include <cstdio>
#include <limits>

namespace quorvel::record_reader {
namespace {

// Quoted, with the escapes a debug print of a text uses.
std::string quote_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string format_double(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string text(buf, res.ptr);
  // to_chars writes 1.0 as "1", which would read like an integer, so ".0" is added. Text with a
  // point or an exponent stays as it is, and the "n" keeps nan and inf from getting the suffix.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_double(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_text(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

// For a value of the wrong kind: the text "x" read as a number gives: invalid type: string "x",
// expected u64.
Error invalid_type(const Json& found, std::string_view expected) {
  return make_error("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

// For a value of the right kind but out of range: -1 gives: invalid value: integer `-1`, expected
// u64.
Error invalid_value(const Json& found, std::string_view expected) {
  return make_error("invalid value: " + describe_json_value(found) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return make_error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view name) { return make_error("missing field `" + std::string(name) + "`"); }

Error duplicate_field(std::string_view name) { return make_error("duplicate field `" + std::string(name) + "`"); }

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_boolean(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::uint64_t> read_u64(const Json& value) {
  // Asked first because is_number_integer is also true for unsigned values, and reading a large
  // one as int64 would change it. The signed branch then serves negative numbers and values stored
  // as signed. A float such as 1.0 is refused as the wrong type.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0) return invalid_value(value, "u64");
    return static_cast<std::uint64_t>(v);
  }
  return invalid_type(value, "u64");
}

Result<std::uint32_t> read_u32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // The range is checked before the cast, which would otherwise wrap: 4294967296 would turn into
    // 0.
    if (v > std::numeric_limits<std::uint32_t>::max()) return invalid_value(value, "u32");
    return static_cast<std::uint32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
      return invalid_value(value, "u32");
    }
    return static_cast<std::uint32_t>(v);
  }
  return invalid_type(value, "u32");
}

// Pairs come out in the order the object is walked. One value that is not text fails the whole
// map, and nothing read so far is returned.
Result<TextPairs> read_text_map(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  TextPairs out;
  out.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto text = read_text(it.value());
    if (!text.ok()) return text.error();
    out.emplace_back(it.key(), std::move(text).value());
  }
  return out;
}

// The index given to visit is the field's place in shape.fields, in both the object and the array
// form, so the visitor and the shape have to agree on that order.
Status read_record(const Json& value, const RecordShape& shape, const FieldVisitor& visit) {
  const std::size_t count = shape.fields.size();
  std::vector<bool> given(count, false);
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < count; ++i) {
        // A key that matches no field runs through the whole loop and is ignored without an error.
        if (it.key() != shape.fields[i].name) continue;
        if (given[i]) return duplicate_field(shape.fields[i].name);
        given[i] = true;
        if (auto st = visit(i, it.value()); !st.ok()) return st;
        break;
      }
    }
    // Runs after all members were visited, so an error from the visitor comes before a missing
    // field. Of several missing fields, the first in the shape's order is named.
    for (std::size_t i = 0; i < count; ++i) {
      if (shape.fields[i].required && !given[i]) return missing_field(shape.fields[i].name);
    }
    return {};
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < count && i < length; ++i) {
      if (auto st = visit(i, value[i]); !st.ok()) return st;
    }
    // The length is judged only after the elements were visited, so a bad element is reported
    // first. With 3 fields and a minimum of 2, one element fails here, two or three pass, and four
    // fail in the check below. Fields left out of a short but accepted array are simply not
    // visited.
    if (length < shape.min_array_length) {
      return invalid_length(length, "struct " + std::string(shape.struct_name) + " with " + std::to_string(count) +
                                        " elements");
    }
    if (length > count) return invalid_length(length, "fewer elements in array");
    return {};
  }
  return invalid_type(value, "struct " + std::string(shape.struct_name));
}

}  // namespace quorvel::record_reader

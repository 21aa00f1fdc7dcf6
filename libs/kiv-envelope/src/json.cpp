/*
 * Reads JSON text into Json values and words the messages for values that do not fit. parse_json()
 * runs in a fixed order: the nesting check on the caller's text, then the rewriting of negative
 * zeros, then the nlohmann parser, whose exceptions become error values. The message builders for
 * a wrong type or value share describe_unexpected(), which quotes strings through
 * append_debug_escaped() and prints doubles through short_double_text().
 */
#include "kiv/envelope/json.hpp"

#include <cmath>
#include <cstdio>

#include "kiv/envelope/canonical.hpp"
#include "quorvel/json_depth.hpp"

namespace kiv::envelope {
namespace {

// Rewrites every number token "-0" (outside strings) as "-0.0", so that it reads as the
// double -0.0 rather than nlohmann's integer 0. The sign of an exponent ("1e-0") is not a
// number token and stays as it is. Returns false when there is none.
bool rewrite_negative_zero(std::string_view text, std::string& out) {
  bool in_string = false;
  bool found = false;
  std::size_t copied = 0;  // text[0, copied) is already in `out`
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that the \" in "x\"-0" does not end the string and
        // expose the -0 behind it.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
               !(i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E'))) {
      const char next = i + 2 < text.size() ? text[i + 2] : ' ';
      // Only a bare -0 is rewritten. -0.5 and -0e1 are doubles already, and -01 must stay as it is
      // for the parser to refuse it: rewritten it would become -0.01, a valid number.
      if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E') {
        if (!found) out.reserve(text.size() + 8);
        found = true;
        out.append(text.substr(copied, i - copied));
        out.append("-0.0");
        // Both characters of the token are consumed. For [-0,1] this appends "[" and "-0.0" and
        // sets copied to 3; the tail ",1]" follows after the loop.
        copied = i + 2;
        ++i;
      }
    }
  }
  if (found) out.append(text.substr(copied));
  return found;
}

void append_debug_escaped(std::string_view text, std::string& out) {
  // Debug-style quoting: surrounding quotes, \t \r \n \\ \" \0 escaped, and \u{..} (hex)
  // for the other C0 and C1 control characters and DEL.
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[16];
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\0': out.append("\\0"); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof(buf), "\\u{%x}", c);
      out.append(buf);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      std::snprintf(buf, sizeof(buf), "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      out.append(buf);
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::string short_double_text(double value) {
  // The canonical notation without the exponent's "+" ("1e16" rather than "1e+16").
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Zeros are answered before this, because the canonical form of -0.0 is "-0", without the
  // fraction wanted here.
  std::string s = canonical_double(value);
  const auto plus = s.find("e+");
  if (plus != std::string::npos) s.erase(plus + 1, 1);
  return s;
}

}  // namespace

quorvel::Expected<Json, std::string> parse_json(std::string_view text) {
  // The check sees the original text, so the line and column in its message are those of the
  // caller's input.
  if (auto depth = quorvel::check_json_depth(text); !depth) return quorvel::unexpected(depth.error_message());
  std::string rewritten;
  // input may point into rewritten, which therefore has to live until the parse is done. Text
  // without a bare -0 is parsed in place, without a copy.
  const std::string_view input = rewrite_negative_zero(text, rewritten) ? std::string_view(rewritten) : text;
  try {
    return Json::parse(input.begin(), input.end());
  } catch (const Json::exception& e) {
    // Json::exception is the base of the library's exceptions, so a number too large for a double,
    // such as 1e999, ends here as well as a syntax error.
    return quorvel::unexpected(std::string(e.what()));
  }
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // JSON text has no notation for NaN or infinity, but a Json built in code can hold them.
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
      return "floating point `" + short_double_text(d) + "`";
    }
    case Json::value_t::string: {
      std::string out = "string ";
      append_debug_escaped(value.get_ref<const std::string&>(), out);
      return out;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      return "discarded value";
  }
  return "unknown value";
}

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field_text(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

}  // namespace kiv::envelope

/*
 * Parses one JSON document into a tree of JsonValue and tracks line and column, so that errors can
 * name a place. A recursive descent parser walks the bytes once: parse_value looks at the next
 * byte and hands over to the string, number, array or object routine, and the last two call it
 * again for their children. Failures travel up as false, with the message and position held in the
 * parser until document() builds the error. Values keep source details such as number spelling,
 * member order and end positions.
 */
#include "json_document.hpp"

#include <charconv>

#include "quorvel/utf8.hpp"

namespace zentora_attest::detail {
namespace {

// Bounds the recursion, so deeply nested input cannot exhaust the stack. The outermost array or
// object counts as level 1; the 128th nested level is refused.
constexpr int kMaxDepth = 127;

// Good for one document, since the position is never rewound. It only views the input, which must
// outlive the parser. After a false return, error_ and here_ describe the first failure, so
// callers must return at once without advancing further.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  quorvel::Result<JsonValue> document() {
    skip_space();
    JsonValue value;
    if (!parse_value(value, 0)) return fail();
    skip_space();
    if (pos_ < in_.size()) {
      // Consuming the offending byte first makes the reported position include it. The same is
      // done before the other errors about an unexpected byte.
      advance();
      error_ = "trailing characters";
      return fail();
    }
    return value;
  }

 private:
  quorvel::Error fail() const { return quorvel::make_error(at(error_, here_)); }

  // Requires that input remains. Columns count bytes, not characters: a newline sets the column to
  // 0, so the first byte of the next line is column 1 once consumed.
  void advance() {
    if (in_[pos_] == '\n') {
      ++here_.line;
      here_.column = 0;
    } else {
      ++here_.column;
    }
    ++pos_;
  }
  bool eof() const { return pos_ >= in_.size(); }
  char peek() const { return in_[pos_]; }
  void skip_space() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  // Always returns false, so a caller can record the message and leave in one statement.
  bool error(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Matches only the word itself and does not look at what follows: "nullx" passes here and fails
  // later, when the caller finds the x.
  bool expect_word(std::string_view word) {
    for (char c : word) {
      if (eof()) return error("EOF while parsing a value");
      if (peek() != c) {
        advance();
        return error("expected ident");
      }
      advance();
    }
    return true;
  }

  bool parse_value(JsonValue& out, int depth) {
    if (eof()) return error("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        if (!expect_word("null")) return false;
        out.type = JsonValue::Type::Null;
        break;
      case 't':
        if (!expect_word("true")) return false;
        out.type = JsonValue::Type::Bool;
        out.boolean = true;
        break;
      case 'f':
        if (!expect_word("false")) return false;
        out.type = JsonValue::Type::Bool;
        break;
      case '"':
        out.type = JsonValue::Type::String;
        if (!parse_string(out.text)) return false;
        break;
      case '[':
        // Checked before descending, so the limit applies before another stack frame is used.
        if (depth + 1 > kMaxDepth) return error("recursion limit exceeded");
        if (!parse_array(out, depth + 1)) return false;
        break;
      case '{':
        if (depth + 1 > kMaxDepth) return error("recursion limit exceeded");
        if (!parse_object(out, depth + 1)) return false;
        break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          if (!parse_number(out)) return false;
          break;
        }
        advance();
        return error("expected value");
    }
    // The position just past the value's last byte, before any following space is skipped.
    out.end = here_;
    return true;
  }

  // Expects a minus or a digit next, as parse_value has checked. The grammar is checked by hand,
  // and from_chars then only converts digits already known to be well formed.
  bool parse_number(JsonValue& out) {
    const std::size_t start = pos_;
    if (peek() == '-') advance();
    if (eof() || !(peek() >= '0' && peek() <= '9')) return error("invalid number");
    // A leading zero ends the integer part, so in "01" the number is 0 and the 1 is left over,
    // which the caller rejects.
    if (peek() == '0') {
      advance();
    } else {
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      advance();
      if (eof() || !(peek() >= '0' && peek() <= '9')) return error("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (eof() || !(peek() >= '0' && peek() <= '9')) return error("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    // The source spelling is kept for integers and floats alike, so "1.50" or a number too large
    // for 64 bits loses nothing.
    out.text = std::string(in_.substr(start, pos_ - start));
    if (!is_float) {
      std::string_view digits = out.text;
      out.negative = digits.front() == '-';
      if (out.negative) digits.remove_prefix(1);
      const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out.magnitude);
      // Positive integers may reach 2^64 - 1 and negative ones -2^63. So -9223372036854775808 is
      // an Integer, while -9223372036854775809 falls through to Float.
      const bool fits = ec == std::errc() && (!out.negative || out.magnitude <= (1ULL << 63));
      if (fits) {
        out.type = JsonValue::Type::Integer;
        // "-0" becomes plain integer 0, giving zero one form in the sign and magnitude; the text
        // still reads "-0".
        if (out.negative && out.magnitude == 0) out.negative = false;
        return true;
      }
    }
    // Reached by fractions, exponents and integers out of range. Such a value has to be read from
    // text, since magnitude does not represent it.
    out.type = JsonValue::Type::Float;
    return true;
  }

  // Writes the shortest UTF-8 form. For U+20AC the third branch gives E2 82 AC. Surrogates must be
  // excluded beforehand, which parse_string does.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Reads exactly four digits in either letter case, each shifting the result by 4 bits: "20AC"
  // gives 0x20AC. The offending byte is consumed before an error is recorded.
  bool hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return error("EOF while parsing a string");
      const char c = peek();
      advance();
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) return error("invalid escape");
      out = (out << 4) | static_cast<char32_t>(v);
    }
    return true;
  }

  // Starts on the opening quote, ends past the closing one and appends the decoded text to out. It
  // serves both values and object keys.
  bool parse_string(std::string& out) {
    advance();  // opening quote
    const std::size_t raw_start = pos_;
    std::string raw_run;
    for (;;) {
      if (eof()) return error("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        advance();
        break;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        advance();
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      // Raw bytes, including those above 0x7F, are copied unchecked here; the whole string is
      // validated once at its end.
      if (c != '\\') {
        out += c;
        advance();
        continue;
      }
      advance();
      if (eof()) return error("EOF while parsing a string");
      const char e = peek();
      advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = 0;
          if (!hex4(cp)) return false;
          // Characters above U+FFFF need two escapes, a high half and then a low half. For D83D
          // and DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600. A missing or wrong second half
          // is an error, not a replacement character.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (eof() || peek() != '\\') return error("unexpected end of hex escape");
            advance();
            if (eof() || peek() != 'u') return error("unexpected end of hex escape");
            advance();
            char32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return error("lone leading surrogate in hex escape");
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return error("invalid escape");
      }
    }
    (void)raw_start;
    // Escapes produce valid UTF-8, so only raw input bytes can fail this test. The reported
    // position lies after the closing quote, not at the bad byte.
    if (!quorvel::utf8::is_valid(out)) return error("invalid unicode code point");
    return true;
  }

  bool parse_array(JsonValue& out, int depth) {
    out.type = JsonValue::Type::Array;
    advance();
    skip_space();
    // The empty array is handled before the loop, which demands a value each time round. A
    // trailing comma as in "[1,]" therefore fails with "expected value".
    if (!eof() && peek() == ']') {
      advance();
      return true;
    }
    for (;;) {
      skip_space();
      JsonValue item;
      if (!parse_value(item, depth)) return false;
      out.items.push_back(std::move(item));
      skip_space();
      if (eof()) return error("EOF while parsing a list");
      const char c = peek();
      advance();
      if (c == ']') return true;
      if (c != ',') return error("expected `,` or `]`");
    }
  }

  // Members stay in source order and repeated keys are all kept, so the user of the tree decides
  // what a duplicate means.
  bool parse_object(JsonValue& out, int depth) {
    out.type = JsonValue::Type::Object;
    advance();
    skip_space();
    if (!eof() && peek() == '}') {
      advance();
      return true;
    }
    for (;;) {
      skip_space();
      if (eof()) return error("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return error("key must be a string");
      }
      std::string key;
      if (!parse_string(key)) return false;
      // Taken before the space and colon are skipped, so it marks the end of the key itself.
      const JsonPos key_end = here_;
      skip_space();
      if (eof()) return error("EOF while parsing an object");
      if (peek() != ':') {
        advance();
        return error("expected `:`");
      }
      advance();
      skip_space();
      JsonValue value;
      if (!parse_value(value, depth)) return false;
      out.members.emplace_back(std::move(key), std::move(value));
      // key_ends runs parallel to members: entry i holds the end of key i, so both must grow
      // together.
      out.key_ends.push_back(key_end);
      skip_space();
      if (eof()) return error("EOF while parsing an object");
      const char c = peek();
      advance();
      if (c == '}') return true;
      if (c != ',') return error("expected `,` or `}`");
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  JsonPos here_;
  std::string error_;
};

}  // namespace

// The returned tree owns its strings, so bytes need only last for this call.
quorvel::Result<JsonValue> parse_json_document(std::string_view bytes) { return Parser(bytes).document(); }

std::string at(const std::string& message, const JsonPos& pos) {
  return message + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// Names a value's kind for use in messages. Scalars include their content, with numbers as spelled
// in the source, while arrays and objects give only the kind.
std::string describe(const JsonValue& value) {
  switch (value.type) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case JsonValue::Type::Integer: return "integer `" + value.text + "`";
    case JsonValue::Type::Float: return "floating point `" + value.text + "`";
    case JsonValue::Type::String: return "string \"" + value.text + "\"";
    case JsonValue::Type::Array: return "sequence";
    case JsonValue::Type::Object: return "map";
  }
  return "value";
}

}  // namespace zentora_attest::detail

// Canonical JSON.
#include "kiv/envelope/canonical.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kiv::envelope {
namespace {

// Turns a JSON value into canonical bytes, collected in a string or streamed into SHA-256.
// write_value walks the value recursively and passes texts to write_string and finite doubles to
// canonical_double. The output is a template parameter that needs just append(data, size) and
// push_back(char), so the string and the hash sink get identical bytes from the same code. A
// failure passes up through the recursion at once, and bytes already written stay in the output.
constexpr char kHex[] = "0123456789abcdef";

template <typename Out>
void append_u_escape(unsigned code_point, Out& out) {
  out.append("\\u00", 4);
  out.push_back(kHex[(code_point >> 4) & 0xF]);
  out.push_back(kHex[code_point & 0xF]);
}

bool key_less(const std::string& a, const std::string& b) {
  // UTF-8 bytes compared as unsigned; a prefix sorts first.
  const std::size_t n = std::min(a.size(), b.size());
  // For "ab" and "abc" the two common bytes are equal, c is 0, and the sizes 2 < 3 decide.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

template <typename Out>
void write_string(std::string_view text, Out& out);

template <typename Out>
quorvel::Expected<void, EnvelopeError> write_value(const Json& value, Out& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out.append("null", 4);
      return {};
    case Json::value_t::boolean:
      if (value.get<bool>()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      return {};
    case Json::value_t::number_unsigned: {
      // The longest 64-bit decimal has 20 characters, sign included, so to_chars cannot run out of
      // room and its error code needs no check.
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof(buf), value.get<std::uint64_t>());
      out.append(buf, static_cast<std::size_t>(r.ptr - buf));
      return {};
    }
    case Json::value_t::number_integer: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof(buf), value.get<std::int64_t>());
      out.append(buf, static_cast<std::size_t>(r.ptr - buf));
      return {};
    }
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // Must come before canonical_double, which searches for an 'e' and a decimal exponent that
      // the text of an infinity or NaN does not have.
      if (!std::isfinite(d)) {
        return quorvel::unexpected(EnvelopeError::make(EnvelopeError::Kind::CanonicalizationFailure, kNonFiniteNumber));
      }
      const std::string text = canonical_double(d);
      out.append(text.data(), text.size());
      return {};
    }
    case Json::value_t::string:
      write_string(value.get_ref<const std::string&>(), out);
      return {};
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (auto r = write_value(element, out); !r) return r;
      }
      out.push_back(']');
      return {};
    }
    case Json::value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      // Json keeps insertion order, so the members are sorted through pointers, which leaves the
      // value untouched and copies no subtree.
      std::vector<const Json::object_t::value_type*> sorted;
      sorted.reserve(members.size());
      for (const auto& member : members) sorted.push_back(&member);
      std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return key_less(a->first, b->first); });
      out.push_back('{');
      bool first = true;
      for (const auto* member : sorted) {
        if (!first) out.push_back(',');
        first = false;
        write_string(member->first, out);
        out.push_back(':');
        if (auto r = write_value(member->second, out); !r) return r;
      }
      out.push_back('}');
      return {};
    }
    case Json::value_t::binary:
      return quorvel::unexpected(EnvelopeError::make(EnvelopeError::Kind::CanonicalizationFailure, "binary value"));
    case Json::value_t::discarded:
      break;
  }
  return quorvel::unexpected(EnvelopeError::make(EnvelopeError::Kind::CanonicalizationFailure, "discarded value"));
}

template <typename Out>
void write_string(std::string_view text, Out& out) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char* named = nullptr;
    switch (c) {
      case '"': named = "\\\""; break;
      case '\\': named = "\\\\"; break;
      case 0x08: named = "\\b"; break;
      case 0x09: named = "\\t"; break;
      case 0x0A: named = "\\n"; break;
      case 0x0C: named = "\\f"; break;
      case 0x0D: named = "\\r"; break;
      default: break;
    }
    const bool c1_control = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (named == nullptr && c >= 0x20 && c != 0x7F && !c1_control) continue;
    // The pending run goes out before the escape to keep the byte order. For a, line feed, b: "a"
    // is written at i = 1, then \n, run becomes 2, and the append after the loop writes "b".
    out.append(text.data() + run, i - run);
    if (named != nullptr) {
      out.append(named, std::strlen(named));
    } else if (c1_control) {
      append_u_escape(static_cast<unsigned char>(text[i + 1]), out);  // U+0080..U+009F
      ++i;
    } else {
      append_u_escape(c, out);  // U+0000..U+001F, U+007F
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

// Feeds canonical bytes into SHA-256 through a 64 KiB buffer, so that hashing a large
// payload never materialises its canonical form.
class Sha256Sink {
 public:
  Sha256Sink() : ctx_(EVP_MD_CTX_new()) {
    // The sink has no way to report an error, so a failing OpenSSL call ends the process instead
    // of yielding a wrong digest.
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) std::abort();
    buffer_.reserve(kChunk);
  }
  ~Sha256Sink() { EVP_MD_CTX_free(ctx_); }
  // The destructor frees ctx_, so a copy would free the same context twice.
  Sha256Sink(const Sha256Sink&) = delete;
  Sha256Sink& operator=(const Sha256Sink&) = delete;

  void push_back(char c) {
    if (buffer_.size() == kChunk) flush();
    buffer_.push_back(c);
  }
  void append(const char* data, std::size_t size) {
    // Buffered bytes must be hashed before the new ones. With 65000 bytes held, 1000 more exceed
    // 65536: the buffer is flushed and the 1000 are buffered. A piece of 100000 bytes goes
    // straight to the digest after the flush.
    if (buffer_.size() + size > kChunk) {
      flush();
      if (size >= kChunk) {
        update(data, size);
        return;
      }
    }
    buffer_.append(data, size);
  }
  std::array<std::uint8_t, 32> finish() {
    // Hashes the last, partly filled buffer. Call finish once, as the last use of the sink,
    // because the context takes no further data after finalisation.
    flush();
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, digest.data(), &len) != 1 || len != 32) std::abort();
    return digest;
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  void update(const char* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx_, data, size) != 1) std::abort();
  }
  void flush() {
    update(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  EVP_MD_CTX* ctx_;
  std::string buffer_;
};

}  // namespace

quorvel::Expected<std::array<std::uint8_t, 32>, EnvelopeError> canonical_sha256(const Json& value) {
  Sha256Sink sink;
  if (auto r = write_value(value, sink); !r) return quorvel::unexpected(r.error());
  return sink.finish();
}

std::string canonical_double(double value) {
  // Zero of either sign compares equal to 0, so signbit tells them apart; the value < 0 test
  // further down would lose the sign of -0.0.
  if (value == 0) return std::signbit(value) ? "-0" : "0.0";
  // Shortest round-trip digits (the nearest of them) in scientific form: d[.ddd]e±XX
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so a '+' is stepped over: "1e+16" gives 16,
  // "1.5e-07" gives -7.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out.append("0.");
      // 0.00001 has digits "1" and exponent -5, so four zeros go between the point and the 1.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits);
    } else if (n <= exponent + 1) {
      // Whole number: 100 has digits "1" and exponent 2, so two zeros are added, then ".0".
      out.append(digits);
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
      out.append(".0");
    } else {
      // The point falls inside the digits: 12.5 has "125" and exponent 1, so two digits come
      // before it.
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  // to_string drops the zero padding of the to_chars exponent, so 1.5e-07 ends as "1.5e-7".
  out.append(std::to_string(exponent < 0 ? -exponent : exponent));
  return out;
}

void write_canonical_string(std::string_view text, std::string& out) {
  const std::size_t needed = out.size() + text.size() + 2;
  // The 2 counts the quotation marks; escapes may still need more. Reserving just the needed size
  // could reallocate on each of many small calls, so capacity 100 with 110 needed asks for 200.
  if (out.capacity() < needed) out.reserve(std::max(needed, 2 * out.capacity()));  // keep growth geometric
  write_string(text, out);
}

quorvel::Expected<void, EnvelopeError> write_canonical_value(const Json& value, std::string& out) {
  return write_value(value, out);
}

quorvel::Expected<std::string, EnvelopeError> canonical_json(const Json& value) {
  std::string out;
  if (auto r = write_value(value, out); !r) return quorvel::unexpected(r.error());
  return out;
}

}  // namespace kiv::envelope

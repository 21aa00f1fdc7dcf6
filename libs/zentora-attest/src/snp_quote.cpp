// Quote text decoding (lenient base64, JSON wrapper) and the challenge-canonical launch digest.
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "quorvel/codec.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/snp.hpp"

namespace zentora_attest {
namespace {

using quorvel::codec::base64_decode;
using quorvel::codec::base64url_decode;

// '=' belongs to neither alphabet, so callers must strip padding before testing symbols.
bool in_alphabet(char c, bool url) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return url ? (c == '-' || c == '_') : (c == '+' || c == '/');
}

// Describes why a strict decoder refused `text` (the codec itself only says no).
std::string describe_base64_failure(std::string_view text, bool url, bool padded) {
  std::size_t data_len = text.size();
  if (padded) {
    while (data_len > 0 && text[data_len - 1] == '=') --data_len;
  }
  // Symbols are checked before lengths, so a wrong character is reported even if the length is
  // wrong too. For "ab+" with the URL alphabet the result is "Invalid symbol 43, offset 2.".
  for (std::size_t i = 0; i < data_len; ++i) {
    if (!in_alphabet(text[i], url)) {
      return "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
             std::to_string(i) + ".";
    }
  }
  if (padded) {
    if (text.size() % 4 != 0 || text.size() - data_len > 2) return "Invalid padding";
  } else if (data_len % 4 == 1) {
    // One leftover symbol carries only 6 bits, too few for a byte.
    return "Invalid input length";
  }
  if (data_len % 4 == 1) return "Invalid input length";
  // Also keeps the index data_len - 1 below from wrapping.
  if (data_len == 0) return "Invalid padding";
  // Symbols and length are fine at this point, which leaves unused low bits in the last symbol.
  // "QR==" gives "Invalid last symbol 82, offset 1.", because R sets a bit that a single byte has
  // no room for.
  return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[data_len - 1])) + ", offset " +
         std::to_string(data_len - 1) + ".";
}

// base64url with '=' padding required and canonical.
std::optional<Bytes> base64url_padded_decode(std::string_view text) {
  // Has to come before the mapping; afterwards a text mixing both alphabets could no longer be
  // told from a valid one.
  if (text.find_first_of("+/") != std::string_view::npos) return std::nullopt;
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  return base64_decode(standard);
}

}  // namespace

// Tries standard base64 first, then the URL alphabet with trailing '=' removed. "-_8=" fails the
// first try and decodes as "-_8" to the bytes 0xFB 0xFF. If nothing fits, the error describes the
// padded URL form, so a '+' or '/' may be named as invalid even though standard base64 allows it.
quorvel::Result<Bytes> decode_base64_lenient(std::string_view text) {
  const std::string_view trimmed = detail::trim_unicode_space(text);
  if (auto bytes = base64_decode(trimmed)) return std::move(*bytes);
  std::string_view unpadded = trimmed;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.remove_suffix(1);
  if (auto bytes = base64url_decode(unpadded)) return std::move(*bytes);
  if (auto bytes = base64url_padded_decode(trimmed)) return std::move(*bytes);
  return quorvel::make_error(describe_base64_failure(trimmed, /*url=*/true, /*padded=*/true));
}

quorvel::Result<Bytes> parse_snp_quote_b64(std::string_view quote_text) {
  auto decoded = decode_base64_lenient(quote_text);
  if (!decoded) return make_attest_error(AttestErrorKind::Quote, "quote_b64: " + decoded.error_message());
  Bytes bytes = std::move(*decoded);

  // With exceptions off, bytes that are not JSON give a discarded value, for which is_object() is
  // false. A raw binary report therefore falls through and is returned unchanged.
  const auto wrapper = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (wrapper.is_object()) {
    const auto v = wrapper.find("v");
    const auto kind = wrapper.find("kind");
    // The end() tests must come before the dereferences. A version written as 2.0 does not count
    // as an integer, and an object that fails any of these tests is returned as plain bytes rather
    // than refused.
    const bool is_wrapper = v != wrapper.end() && v->is_number_integer() && *v == 2 && kind != wrapper.end() &&
                            kind->is_string() && kind->get_ref<const std::string&>() == "sev-snp";
    if (is_wrapper) {
      const auto report = wrapper.find("report_b64");
      if (report == wrapper.end() || !report->is_string()) {
        return make_attest_error(AttestErrorKind::Quote, "wrapper missing report_b64");
      }
      // Unwraps one level only: the inner bytes are not examined for another wrapper.
      auto inner = decode_base64_lenient(report->get_ref<const std::string&>());
      if (!inner) return make_attest_error(AttestErrorKind::Quote, "report_b64: " + inner.error_message());
      return std::move(*inner);
    }
  }
  return bytes;
}

// Hashes the hex text itself, not the bytes it stands for. Trimming and lowercasing first make
// "AB12 " and "ab12" give the same digest. The input is not checked to be hex.
std::string challenge_canonical_launch_digest(std::string_view measurement_hex) {
  const std::string canonical = detail::ascii_lowercase(detail::trim_unicode_space(measurement_hex));
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digest.data());
  return quorvel::codec::hex_encode(digest);
}

}  // namespace zentora_attest

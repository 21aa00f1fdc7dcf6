// Challenge verification: nonce echo, REPORT_DATA extraction and the binding.
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

#include "quorvel/codec.hpp"
#include "text_util.hpp"
#include "zentora_attest/challenge.hpp"

namespace zentora_attest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ReportData = std::array<std::uint8_t, 64>;

// Opens the hashed preimage, without a terminating zero. The edge has to hash the same bytes, so
// changing the label makes its answers fail the binding check.
constexpr std::string_view kLabel = "quorvel-zentora-challenge-v1";

// The two alphabets differ only in values 62 and 63. Any other character gives -1, "=" included,
// which the decoder handles before it asks here.
int symbol_value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Strict decoding in two passes: the first checks characters and finds where padding starts, the
// second collects bits. "TWE=" has three symbols, 18 bits, which give the two bytes "Ma" and two
// spare bits.
quorvel::Result<Bytes> decode_base64(std::string_view text, bool url, bool padded) {
  std::size_t symbols = text.size();
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (!padded) return quorvel::make_error("Invalid padding");
      if (pad == 0) symbols = i;
      ++pad;
      continue;
    }
    // Once padding has begun, even a valid symbol is an error: "TW=E" fails at offset 3.
    if (pad > 0 || symbol_value(c, url) < 0) {
      return quorvel::make_error("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                                 std::to_string(i) + ".");
    }
  }
  // A single symbol left over carries 6 bits, too few for a byte.
  if (symbols % 4 == 1) return quorvel::make_error("Invalid input length: " + std::to_string(symbols));
  // The padding has to fill the last group exactly: "TWE" lacks its "=", and "TWFu====" has four
  // where none belong.
  if (padded && (text.size() % 4 != 0 || pad != (4 - symbols % 4) % 4)) return quorvel::make_error("Invalid padding");
  Bytes out;
  out.reserve(symbols * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Bits already written out stay in acc but do no harm: the unsigned shift drops them at the
    // top, and the cast below keeps only the lowest eight.
    acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(text[i], url));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Spare bits have to be zero, so that each byte string has just one accepted spelling. "TWF="
  // would also give "Ma", but F ends in the bits 01 and is refused as symbol 70 at offset 2.
  if (bits > 0 && (acc & ((1U << bits) - 1)) != 0) {
    const std::size_t last = symbols - 1;
    return quorvel::make_error("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                               ", offset " + std::to_string(last) + ".");
  }
  return out;
}

// Copies without a bounds check: the caller must have made sure that bytes holds at least offset +
// N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> take(const Bytes& bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes.data() + offset, N);
  return out;
}

quorvel::Result<Bytes> decode_quote(std::string_view quote_b64) {
  auto decoded = decode_base64_padded(detail::trim_unicode_space(quote_b64));
  if (!decoded) return quorvel::make_error("quote_b64 decode: " + decoded.error_message());
  return decoded;
}

std::array<std::uint8_t, 32> hex32(const std::string& canonical) {
  // Canonical values are 64 lowercase hex digits, so this cannot fail.
  const auto bytes = quorvel::codec::hex_decode(detail::trim_unicode_space(canonical));
  std::array<std::uint8_t, 32> out{};
  if (bytes && bytes->size() == 32) std::memcpy(out.data(), bytes->data(), 32);
  return out;
}

}  // namespace

quorvel::Result<std::vector<std::uint8_t>> decode_base64_padded(std::string_view text) { return decode_base64(text, false, true); }
quorvel::Result<std::vector<std::uint8_t>> decode_base64url_unpadded(std::string_view text) {
  return decode_base64(text, true, false);
}

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  SHA256(bytes.data(), bytes.size(), out.data());
  return out;
}

// The result is 64 lowercase hex digits for any input. Text that is already 64 hex digits is only
// lowercased; anything else, such as "build-7", is replaced by the SHA-256 of its trimmed text.
// Normalizing a result again leaves it unchanged.
std::string normalize_hex64_lowercase(std::string_view text) {
  const std::string_view trimmed = detail::trim_unicode_space(text);
  bool hex = trimmed.size() == 64;
  for (std::size_t i = 0; hex && i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (hex) return detail::ascii_lowercase(trimmed);
  return quorvel::codec::hex_encode(sha256_digest(quorvel::codec::as_bytes(trimmed)));
}

quorvel::Result<EdgeIdentity> canonicalize_edge_identity(const EdgeIdentity& edge) {
  EdgeIdentity out = edge;
  out.code_hash = normalize_hex64_lowercase(edge.code_hash);
  // This has to come before normalizing, which would turn an empty field into a digest that looks
  // like any other.
  if (detail::trim_unicode_space(edge.tls_cert_spki_sha256).empty()) {
    return quorvel::make_error("invalid hex field tls_cert_spki_sha256: empty");
  }
  out.tls_cert_spki_sha256 = normalize_hex64_lowercase(edge.tls_cert_spki_sha256);
  if (auto* enclave = std::get_if<MeasurementMrenclave>(&out.measurement)) {
    enclave->value = normalize_hex64_lowercase(enclave->value);
  } else {
    auto& launch = std::get<MeasurementLaunchDigest>(out.measurement);
    launch.launch_digest = normalize_hex64_lowercase(launch.launch_digest);
    launch.image_digest = normalize_hex64_lowercase(launch.image_digest);
  }
  if (out.policy_hash) out.policy_hash = normalize_hex64_lowercase(*out.policy_hash);
  return out;
}

// Expects an identity from canonicalize_edge_identity, since hex32 turns a field that is not 32
// bytes of hex into zeros. Field order and widths are part of the binding. With a 28-byte label
// and a 32-byte nonce, the preimage is 189 bytes for an enclave and 221 for a launch measurement.
std::vector<std::uint8_t> build_challenge_binding_preimage(const Nonce& nonce, const EdgeIdentity& edge) {
  std::vector<std::uint8_t> p(kLabel.begin(), kLabel.end());
  const auto append = [&p](const auto& bytes) { p.insert(p.end(), bytes.begin(), bytes.end()); };
  append(nonce);
  append(hex32(edge.tls_cert_spki_sha256));
  // Hashing the version gives it a fixed width, so its length cannot shift the fields after it.
  append(sha256_digest(quorvel::codec::as_bytes(edge.build_version)));
  append(hex32(edge.code_hash));
  if (const auto* enclave = std::get_if<MeasurementMrenclave>(&edge.measurement)) {
    // The tag byte, 0x01 here and 0x02 below, keeps the two kinds of measurement from sharing a
    // preimage.
    p.push_back(0x01);
    append(hex32(enclave->value));
  } else {
    const auto& launch = std::get<MeasurementLaunchDigest>(edge.measurement);
    p.push_back(0x02);
    append(hex32(launch.launch_digest));
    append(hex32(launch.image_digest));
  }
  return p;
}

quorvel::Result<ReportData> compute_challenge_binding(const Nonce& nonce, const EdgeIdentity& edge) {
  auto canonical = canonicalize_edge_identity(edge);
  if (!canonical) return canonical.error();
  const auto digest = sha256_digest(build_challenge_binding_preimage(nonce, *canonical));
  // The digest fills the first 32 bytes and the other 32 stay zero. The comparison covers all 64,
  // so the quote has to carry those zeros too.
  ReportData out{};
  std::memcpy(out.data(), digest.data(), digest.size());
  return out;
}

// A mismatch or a wrong length is a false result; an error means that the identity itself could
// not be canonicalized.
quorvel::Result<bool> check_report_data_binding(const Nonce& nonce, const EdgeIdentity& edge,
                                                std::span<const std::uint8_t> report_data) {
  auto expected = compute_challenge_binding(nonce, edge);
  if (!expected) return expected.error();
  // CRYPTO_memcmp takes one length for both buffers, so a shorter report_data would be read past
  // its end.
  if (report_data.size() != expected->size()) return false;
  return CRYPTO_memcmp(report_data.data(), expected->data(), expected->size()) == 0;
}

quorvel::Result<ReportData> report_data_from_dcap_quote(std::string_view quote_b64) {
  auto q = decode_quote(quote_b64);
  if (!q) return q.error();
  if (q->size() < 2) return quorvel::make_error("DCAP quote too short");
  // The version is little-endian: the bytes 03 00 read as 3. The size check above covers these two
  // bytes.
  const unsigned version = (*q)[0] | ((*q)[1] << 8);
  if (version != 3) return quorvel::make_error("unsupported DCAP quote version " + std::to_string(version) + " (want 3)");
  // A 48-byte quote header comes before the report body, whose report_data starts at 320 as in a
  // bare REPORT: 48 + 320 = 368, and 64 more bytes end at 432.
  if (q->size() < 432) return quorvel::make_error("DCAP quote too short for report_data: " + std::to_string(q->size()) + " bytes");
  return take<64>(*q, 368);
}

quorvel::Result<ReportData> report_data_from_sgx_report(std::string_view quote_b64) {
  auto q = decode_quote(quote_b64);
  if (!q) return q.error();
  // 320 + 64 = 384, the least length that holds the whole field.
  if (q->size() < 384) return quorvel::make_error("SGX REPORT too short: " + std::to_string(q->size()) + " bytes");
  return take<64>(*q, 320);
}

quorvel::Result<ReportData> report_data_from_snp_report(std::string_view quote_b64) {
  auto q = decode_quote(quote_b64);
  if (!q) return q.error();
  // 80 + 64 = 144 covers only the field read here, not a whole SNP report.
  if (q->size() < 144) return quorvel::make_error("SNP report too short: " + std::to_string(q->size()) + " bytes");
  return take<64>(*q, 80);
}

// Stops at the first failure: versions, nonce echo, then the binding. It reads report_data out of
// the quote but does not check the quote's own signature, so success here says nothing yet about
// the hardware.
quorvel::Status check_challenge_response(const Nonce& nonce, const AttestationChallengeResponse& r) {
  if (r.schema_version != 1) return quorvel::make_error("unsupported schema_version " + std::to_string(r.schema_version));
  if (r.report_data_version != 1) {
    return quorvel::make_error("unsupported report_data_version " + std::to_string(r.report_data_version));
  }
  auto echo = decode_base64url_unpadded(r.challenge_nonce_b64);
  if (!echo) return quorvel::make_error("challenge_nonce_b64: " + echo.error_message());
  // The size comparison comes first because std::equal walks the whole echo and would run past the
  // nonce if the echo were longer.
  if (echo->size() != nonce.size() || !std::equal(echo->begin(), echo->end(), nonce.begin())) {
    return quorvel::make_error("challenge_nonce_b64 does not match client nonce");
  }
  // Each format other than the two SGX ones is read as an SNP report, so a new QuoteFormat needs
  // its own case here.
  auto report_data = r.quote_format == QuoteFormat::SgxDcapEcdsa ? report_data_from_dcap_quote(r.quote_b64)
                     : r.quote_format == QuoteFormat::SgxReport  ? report_data_from_sgx_report(r.quote_b64)
                                                                 : report_data_from_snp_report(r.quote_b64);
  if (!report_data) return report_data.error();
  auto matches = check_report_data_binding(nonce, r.edge, *report_data);
  if (!matches) return matches.error();
  if (!*matches) return quorvel::make_error("report_data does not match recomputed binding");
  return {};
}

}  // namespace zentora_attest

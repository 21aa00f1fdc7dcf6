// The minimal DER walk that finds a certificate's SubjectPublicKeyInfo, and the two digests.
#include <openssl/sha.h>

#include "quorvel/codec.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/tls_probe.hpp"

namespace zentora_attest {
namespace {

using Span = std::span<const std::uint8_t>;

quorvel::Error tls_error(std::string_view message) { return make_attest_error(AttestErrorKind::Tls, message); }

std::string sha256_hex(Span bytes) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return quorvel::codec::hex_encode(digest);
}

}  // namespace

// Splits off one element and returns its tag, its content and the bytes after it. The spans are
// views into input, so the caller's buffer must outlive them.
quorvel::Result<DerTlv> read_der_tlv(Span input) {
  if (input.size() < 2) return tls_error("der truncated");
  const std::uint8_t length_byte = input[1];
  std::size_t header = 2;
  std::size_t length = length_byte;
  if (length_byte >= 0x80) {
    const std::size_t n = length_byte & 0x7F;
    // A count of 0 would be the indefinite form, which DER forbids; the cap of 4 keeps the length
    // within 32 bits. For 30 82 01 0A, n is 2, the length is 0x010A = 266 and the header is 4
    // bytes.
    if (n < 1 || n > 4 || input.size() < 2 + n) return tls_error("der length");
    length = 0;
    for (std::size_t i = 0; i < n; ++i) length = (length << 8) | input[2 + i];
    header = 2 + n;
  }
  // The header is already known to fit, so the subtraction cannot wrap, whereas adding header and
  // length might on a narrow size_t.
  if (length > input.size() - header) return tls_error("der out of range");
  return DerTlv{input[0], input.subspan(header, length), input.subspan(header + length)};
}

quorvel::Result<std::string> spki_sha256_hex(Span certificate_der) {
  auto cert = read_der_tlv(certificate_der);
  if (!cert) return cert.error();
  if (cert->tag != 0x30) return tls_error("cert not SEQUENCE");
  auto tbs = read_der_tlv(cert->content);
  if (!tbs) return tbs.error();
  if (tbs->tag != 0x30) return tls_error("tbs not SEQUENCE");
  Span walk = tbs->content;
  // The version field is optional and has its own context tag; skipping it only when present keeps
  // the count of five below correct.
  if (!walk.empty() && walk[0] == 0xA0) {
    auto version = read_der_tlv(walk);
    if (!version) return version.error();
    walk = version->rest;
  }
  for (int i = 0; i < 5; ++i) {  // serial, signature algorithm, issuer, validity, subject
    auto skipped = read_der_tlv(walk);
    if (!skipped) return skipped.error();
    walk = skipped->rest;
  }
  if (walk.size() < 2) return tls_error("der short");
  auto spki = read_der_tlv(walk);
  if (!spki) return spki.error();
  // The digest covers the whole element with its tag and length bytes, not just the content. If
  // walk has 400 bytes and 106 follow the key, the first 294 are hashed.
  return sha256_hex(walk.first(walk.size() - spki->rest.size()));
}

quorvel::Result<PeerKeyHashes> cert_hashes_hex(Span certificate_der) {
  auto spki = spki_sha256_hex(certificate_der);
  if (!spki) return spki.error();
  return PeerKeyHashes{std::move(*spki), sha256_hex(certificate_der)};
}

}  // namespace zentora_attest

// Challenge exchange against a local HTTP server, and the challenge check with its binding.
#include <gtest/gtest.h>

#include "http_test_server.hpp"
#include "quorvel/codec.hpp"
#include "zentora_attest/challenge.hpp"

namespace zentora_attest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Consecutive bytes, 0x42 to 0x61 by default, make a shifted or reversed copy of the nonce show
// up, which a constant fill would hide.
Nonce test_nonce(std::uint8_t fill = 0x42) {
  Nonce n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(fill + i);
  return n;
}

// Each digest in the sample identities repeats its own hex digit, so its bytes can be recognised
// in the preimage: a becomes 0xaa, b becomes 0xbb, and so on.
const std::string kSpki(64, 'a');
const std::string kCode(64, 'b');

// The two samples differ only in the kind of measurement, one digest against two, which is what
// makes their preimages differ in length. Neither has a policy hash.
EdgeIdentity enclave_edge() { return EdgeIdentity{"1.2.3", kCode, MeasurementMrenclave{std::string(64, 'c')}, kSpki, {}}; }
EdgeIdentity launch_edge() {
  return EdgeIdentity{"1.2.3", kCode, MeasurementLaunchDigest{std::string(64, 'd'), std::string(64, 'e')}, kSpki, {}};
}

// A quote of `format` whose REPORT_DATA carries `report_data` at the format's place.
std::string quote_with(QuoteFormat format, const std::array<std::uint8_t, 64>& report_data, std::size_t size = 0) {
  Bytes q;
  std::size_t at = 0;
  switch (format) {
    // A size of 0 selects the usual length for the format. The DCAP quote starts with its version,
    // 3 in little-endian order, and has REPORT_DATA at 368, after a 48-byte header and 320 bytes
    // of report body. A bare SGX report has it at 320 and an SNP report at 80.
    case QuoteFormat::SgxDcapEcdsa: q.assign(size ? size : 600, 0); q[0] = 3; at = 368; break;
    case QuoteFormat::SgxReport: q.assign(size ? size : 384, 0); at = 320; break;
    case QuoteFormat::SnpReport: q.assign(size ? size : 1184, 0); at = 80; break;
  }
  // When the requested size leaves no room for the 64 bytes, the quote stays without them instead
  // of being written past its end.
  if (at + 64 <= q.size()) std::copy(report_data.begin(), report_data.end(), q.begin() + static_cast<long>(at));
  return quorvel::codec::base64_encode(q);
}

// The quote is bound to the same nonce and identity that the reply carries, so an unchanged reply
// passes the check. Tests alter one part afterwards, and the quote keeps the old binding.
AttestationChallengeResponse reply_for(const Nonce& nonce, const EdgeIdentity& edge, QuoteFormat format) {
  return AttestationChallengeResponse{1, 1, edge, quorvel::codec::base64url_encode(nonce), format,
                                      quote_with(format, *compute_challenge_binding(nonce, edge))};
}

// Pins the byte layout that both sides must hash alike: 28 bytes of tag, then nonce at 28, TLS key
// digest at 60, build hash at 92, code hash at 124, kind byte at 156 and measurement from 157.
// With one digest that ends at 189, with two at 221.
TEST(ChallengeBinding, PreimageLayout) {
  const Nonce nonce = test_nonce();
  const auto enclave = build_challenge_binding_preimage(nonce, *canonicalize_edge_identity(enclave_edge()));
  const auto launch = build_challenge_binding_preimage(nonce, *canonicalize_edge_identity(launch_edge()));
  // The sizes are asserted first because the checks below index into both vectors.
  ASSERT_EQ(enclave.size(), 189U);
  ASSERT_EQ(launch.size(), 221U);
  EXPECT_EQ(std::string(enclave.begin(), enclave.begin() + 28), "quorvel-zentora-challenge-v1");
  EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), enclave.begin() + 28));
  EXPECT_EQ(enclave[60], 0xaa);
  // The build version enters as the hash of its text, so its length can't shift the fields after
  // it.
  const auto build = sha256_digest(quorvel::codec::as_bytes("1.2.3"));
  EXPECT_TRUE(std::equal(build.begin(), build.end(), enclave.begin() + 92));
  EXPECT_EQ(enclave[124], 0xbb);
  // The kind byte separates the two sorts of measurement, so a digest of one kind can't stand for
  // the other.
  EXPECT_EQ(enclave[156], 0x01);
  EXPECT_EQ(enclave[157], 0xcc);
  EXPECT_EQ(launch[156], 0x02);
  EXPECT_EQ(launch[157], 0xdd);
  EXPECT_EQ(launch[189], 0xee);
  const auto binding = *compute_challenge_binding(nonce, enclave_edge());
  const auto digest = sha256_digest(enclave);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), binding.begin()));
  // REPORT_DATA has 64 bytes and SHA-256 gives 32, so the second half must be zero.
  EXPECT_TRUE(std::all_of(binding.begin() + 32, binding.end(), [](auto b) { return b == 0; }));
}

// Records which changes to an identity leave the binding alone. Case and blanks in the TLS key
// digest don't count, and the policy hash isn't bound at all. A blank in the build version does
// count, because that text is hashed as it stands.
TEST(ChallengeBinding, CanonicalFormsAndWhatIsBound) {
  const Nonce nonce = test_nonce();
  const auto base = *compute_challenge_binding(nonce, enclave_edge());
  const struct {
    const char* name;
    void (*change)(EdgeIdentity&);
    bool same;
  } cases[] = {
      {"capital hex SPKI with blanks", [](EdgeIdentity& e) { e.tls_cert_spki_sha256 = "  " + std::string(64, 'A') + "\n"; }, true},
      {"policy hash added", [](EdgeIdentity& e) { e.policy_hash = std::string(64, 'f'); }, true},
      {"build version with a trailing blank", [](EdgeIdentity& e) { e.build_version += " "; }, false},
      {"63-digit code hash", [](EdgeIdentity& e) { e.code_hash.pop_back(); }, false},
      {"other measurement", [](EdgeIdentity& e) { e.measurement = MeasurementMrenclave{std::string(64, '0')}; }, false},
  };
  for (const auto& c : cases) {
    EdgeIdentity edge = enclave_edge();
    c.change(edge);
    EXPECT_EQ(*compute_challenge_binding(nonce, edge) == base, c.same) << c.name;
  }
  // Text that isn't 64 hex digits is replaced by the SHA-256 of the text itself instead of being
  // refused. Here the length is wrong; in the next check the length is right but g is no hex
  // digit.
  EXPECT_EQ(normalize_hex64_lowercase(std::string(63, 'a')),
            quorvel::codec::hex_encode(sha256_digest(quorvel::codec::as_bytes(std::string(63, 'a')))));
  EXPECT_EQ(normalize_hex64_lowercase(std::string(63, 'a') + "g"),
            quorvel::codec::hex_encode(sha256_digest(quorvel::codec::as_bytes(std::string(63, 'a') + "g"))));
  // Both digests hold the same values as before, only exchanged, so this fails if the preimage
  // loses their order.
  EdgeIdentity swapped = launch_edge();
  std::swap(std::get<MeasurementLaunchDigest>(swapped.measurement).launch_digest,
            std::get<MeasurementLaunchDigest>(swapped.measurement).image_digest);
  EXPECT_NE(*compute_challenge_binding(nonce, swapped), *compute_challenge_binding(nonce, launch_edge()));
}

TEST(ChallengeCheck, PassesForEachFormat) {
  const Nonce nonce = test_nonce();
  for (const auto format : {QuoteFormat::SgxDcapEcdsa, QuoteFormat::SgxReport, QuoteFormat::SnpReport}) {
    auto r = reply_for(nonce, format == QuoteFormat::SnpReport ? launch_edge() : enclave_edge(), format);
    // Blanks around the quote are tolerated for each format. The failure table shows that a line
    // break inside it is not.
    r.quote_b64 = " \r\n" + r.quote_b64 + "\n ";
    const auto st = check_challenge_response(nonce, r);
    EXPECT_TRUE(st.ok()) << quote_format_name(format) << ": " << st.error_message();
  }
}

// Starts from a good reply in each case and breaks it. The first case breaks two things, so its
// message shows that the schema version is checked before the nonce.
TEST(ChallengeCheck, FailuresInStepOrder) {
  const Nonce nonce = test_nonce();
  const auto binding = *compute_challenge_binding(nonce, enclave_edge());
  // The symbol numbers in the messages are character codes: 43 is "+", 32 a space, 10 a line
  // break, 45 "-". A 32-byte nonce takes 43 symbols, so a blank added to it sits at offset 43. The
  // short quotes are one byte under what REPORT_DATA needs for DCAP, 368 + 64 = 432, and SNP, 80 +
  // 64 = 144. A single DCAP byte can't hold the two-byte version, hence its separate message.
  const struct {
    const char* name;
    void (*change)(AttestationChallengeResponse&);
    std::string expected;
  } cases[] = {
      {"schema first", [](auto& r) { r.schema_version = 2; r.challenge_nonce_b64 = "x"; }, "unsupported schema_version 2"},
      {"binding version", [](auto& r) { r.report_data_version = 2; }, "unsupported report_data_version 2"},
      {"standard alphabet echo", [](auto& r) { r.challenge_nonce_b64[5] = '+'; }, "challenge_nonce_b64: Invalid symbol 43, offset 5."},
      {"padded echo", [](auto& r) { r.challenge_nonce_b64 += "="; }, "challenge_nonce_b64: Invalid padding"},
      {"blank around the echo", [](auto& r) { r.challenge_nonce_b64 += " "; }, "challenge_nonce_b64: Invalid symbol 32, offset 43."},
      {"echo of another nonce", [](auto& r) { r.challenge_nonce_b64 = quorvel::codec::base64url_encode(test_nonce(1)); },
       "challenge_nonce_b64 does not match client nonce"},
      {"echo of 31 bytes", [](auto& r) { r.challenge_nonce_b64 = quorvel::codec::base64url_encode(Bytes(31, 0x42)); },
       "challenge_nonce_b64 does not match client nonce"},
      {"line break inside the quote", [](auto& r) { r.quote_b64.insert(8, "\n"); }, "quote_b64 decode: Invalid symbol 10, offset 8."},
      {"url alphabet in the quote", [](auto& r) { r.quote_b64[3] = '-'; }, "quote_b64 decode: Invalid symbol 45, offset 3."},
      {"DCAP version 4", [](auto& r) { Bytes q(600, 0); q[0] = 4; r.quote_b64 = quorvel::codec::base64_encode(q); },
       "unsupported DCAP quote version 4 (want 3)"},
      {"DCAP of 431 bytes", [](auto& r) { Bytes q(431, 0); q[0] = 3; r.quote_b64 = quorvel::codec::base64_encode(q); },
       "DCAP quote too short for report_data: 431 bytes"},
      {"DCAP of 1 byte", [](auto& r) { r.quote_b64 = quorvel::codec::base64_encode(Bytes{3}); }, "DCAP quote too short"},
      {"SNP of 143 bytes", [](auto& r) { r.quote_format = QuoteFormat::SnpReport; r.quote_b64 = quorvel::codec::base64_encode(Bytes(143, 0)); },
       "SNP report too short: 143 bytes"},
      {"SGX REPORT of 383 bytes", [](auto& r) { r.quote_format = QuoteFormat::SgxReport; r.quote_b64 = quorvel::codec::base64_encode(Bytes(383, 0)); },
       "SGX REPORT too short: 383 bytes"},
      {"blank TLS key claim", [](auto& r) { r.edge.tls_cert_spki_sha256 = "   "; }, "invalid hex field tls_cert_spki_sha256: empty"},
      {"claim changed after quoting", [](auto& r) { r.edge.code_hash = std::string(64, '9'); }, "report_data does not match recomputed binding"},
  };
  for (const auto& c : cases) {
    auto r = reply_for(nonce, enclave_edge(), QuoteFormat::SgxDcapEcdsa);
    c.change(r);
    const auto st = check_challenge_response(nonce, r);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error_message(), c.expected) << c.name;
  }
  auto unpadded = reply_for(nonce, enclave_edge(), QuoteFormat::SgxReport);  // 384 bytes: 512 symbols, no padding
  // 385 is 128 groups of three bytes and one left over, so its encoding ends in "==". Cutting that
  // off must fail: the quote needs its padding, while the nonce echo must have none.
  unpadded.quote_b64 = quote_with(QuoteFormat::SgxReport, binding, 385);  // 385 bytes: "==" padding
  unpadded.quote_b64.resize(unpadded.quote_b64.size() - 2);
  EXPECT_EQ(check_challenge_response(nonce, unpadded).error_message(), "quote_b64 decode: Invalid padding");

  auto second_half = binding;
  // Byte 40 lies in the zero half, behind the digest. The reply is refused, so the comparison
  // covers the whole 64 bytes and not just the hash.
  second_half[40] = 1;
  auto r = reply_for(nonce, enclave_edge(), QuoteFormat::SgxDcapEcdsa);
  r.quote_b64 = quote_with(QuoteFormat::SgxDcapEcdsa, second_half);
  EXPECT_EQ(check_challenge_response(nonce, r).error_message(), "report_data does not match recomputed binding");
  // Exactly 432 bytes still carry REPORT_DATA.
  r.quote_b64 = quote_with(QuoteFormat::SgxDcapEcdsa, binding, 432);
  EXPECT_TRUE(check_challenge_response(nonce, r).ok());
}

// ---- The exchange against a local server ----

std::string hex_of(const std::string& text) { return quorvel::codec::hex_encode(quorvel::codec::as_bytes(text)); }

// The values are mere placeholders, because the exchange decodes the reply without judging it;
// check_challenge_response does that. The unknown members x and extra must be ignored, and a null
// policy hash must become an empty optional.
const std::string kReplyBody =
    R"({"schema_version":1,"report_data_version":1,"edge":{"build_version":"b","code_hash":"c","measurement":{"kind":"mrenclave","value":"v"},"tls_cert_spki_sha256":"t","policy_hash":null,"x":1},"challenge_nonce_b64":"n","quote_format":"sgx_dcap_ecdsa","quote_b64":"q","extra":[1]})";

TEST(ChallengeExchange, RequestShapeAndEndpointStripping) {
  testing::HttpTestServer server(nlohmann::json::array({{{"status", 200}, {"body_hex", hex_of(kReplyBody)}}}));
  const Nonce nonce = test_nonce();
  // Both trailing slashes have to go before the path is appended, or the request would go to
  // /edge//v1.
  auto exchange = post_attestation_challenge(server.origin() + "/edge//", nonce);
  ASSERT_TRUE(exchange.ok()) << exchange.error_message();
  EXPECT_EQ(exchange->endpoint, server.origin() + "/edge");
  EXPECT_EQ(exchange->nonce, nonce);
  EXPECT_FALSE(exchange->response.edge.policy_hash.has_value());
  // The request carries one member and no spaces. The nonce is unpadded, so 32 bytes make 43
  // symbols rather than 44.
  const std::string body = R"({"nonce_b64":")" + quorvel::codec::base64url_encode(nonce) + R"("})";
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/edge/v1/attestation/challenge " + body});
  EXPECT_EQ(quorvel::codec::base64url_encode(nonce).size(), 43U);
}

TEST(ChallengeExchange, FailureTexts) {
  // These are 300 characters in 600 bytes. A limit of 240 characters keeps 480 bytes, whereas a
  // limit counted in bytes would keep only 240 and fall short of the expected text.
  std::string multibyte;
  for (int i = 0; i < 300; ++i) multibyte += "\xC3\xA9";  // é
  std::string upper = kReplyBody;
  upper.replace(upper.find("sgx_dcap_ecdsa"), 14, "SGX_DCAP_ECDSA");
  // A success status other than 200 is reported with the body text, while 404 and 503 surface as
  // errors of the HTTP layer. The size limit is 10 x 1024 x 1024 = 10,485,760 bytes: a body of
  // that size is read and fails only as JSON, and one byte more is refused for its size.
  const struct {
    const char* name;
    nlohmann::json answer;
    std::string expected;  // "{url}" stands for the challenge URL
  } cases[] = {
      {"204 empty", {{"status", 204}}, "challenge: HTTP 204: "},
      {"202 long body cut at 240 characters", {{"status", 202}, {"body_hex", hex_of(multibyte)}},
       "challenge: HTTP 202: " + multibyte.substr(0, 480)},
      {"404", {{"status", 404}}, "http: POST {url}: {url}: status code 404"},
      {"503", {{"status", 503}}, "http: POST {url}: {url}: status code 503"},
      {"capital quote format", {{"status", 200}, {"body_hex", hex_of(upper)}},
       "challenge: decode response: unknown variant `SGX_DCAP_ECDSA`, expected one of `sgx_dcap_ecdsa`, `sgx_report`, `snp_report` at line 1"},
      {"empty object", {{"status", 200}, {"body_hex", hex_of("{}")}},
       "challenge: decode response: missing field `schema_version`"},
      {"over 10 MiB", {{"status", 200}, {"body_hex", "41"}, {"repeat", 10'485'761}}, "http: response body exceeds 10485760 bytes"},
      {"exactly 10 MiB is read", {{"status", 200}, {"body_hex", "41"}, {"repeat", 10'485'760}}, "challenge: decode response: "},
  };
  // One server answers the cases in order.
  nlohmann::json plan = nlohmann::json::array();
  for (const auto& c : cases) plan.push_back(c.answer);
  testing::HttpTestServer server(plan);
  const std::string url = server.origin() + "/v1/attestation/challenge";
  for (const auto& c : cases) {
    std::string expected = c.expected;
    // Repeats until no placeholder is left, since the status errors name the URL twice. It ends
    // because the URL itself doesn't contain the placeholder.
    for (std::size_t at; (at = expected.find("{url}")) != std::string::npos;) expected.replace(at, 5, url);
    auto exchange = post_attestation_challenge(server.origin(), test_nonce());
    ASSERT_FALSE(exchange.ok()) << c.name;
    // Compares the start only, as some expected texts stop before the parser's own wording. The
    // printed message is cut to 300 bytes to keep a failure readable.
    EXPECT_TRUE(exchange.error_message().starts_with(expected)) << c.name << ": " << exchange.error_message().substr(0, 300);
  }
}

TEST(ChallengeExchange, TruncatesByCharacters) {
  // Two characters are three bytes here, because the accented letter takes two; the cut must not
  // split it. Text shorter than the limit comes back unchanged.
  EXPECT_EQ(truncate_text_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(truncate_text_chars("abc", 10), "abc");
}

}  // namespace
}  // namespace zentora_attest

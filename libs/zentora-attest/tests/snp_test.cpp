// SEV-SNP report check: the genuine Milan report from the fixtures, and synthetic chains for
// the branches real data cannot reach.
#include <gtest/gtest.h>

#include "quorvel/codec.hpp"
#include "test_pki.hpp"
#include "zentora_attest/snp.hpp"

namespace zentora_attest {
namespace {

using namespace zentora_attest::testing;

constexpr std::int64_t kFixedNow = 1'735'689'600;  // 2025-01-01T00:00:00Z

// Passes no roots of its own, so the genuine chain is checked against those the library supplies.
// The fixed clock keeps the result independent of the day the tests run.
SnpVerifyContext fixed_now() { return SnpVerifyContext{.roots = nullptr, .now = [] { return kFixedNow; }}; }

// Expected values in lowercase hex: 48 bytes for the measurement and 64 each for report data and
// chip id. SnpDigest below also uses the measurement as input.
constexpr const char* kMilanMeasurement =
    "7a1e5c266c0108dbc9bb94fa926951320940915d0aafb42464bd88b579ea158d3e1a0dc39b2c60bd95b9c480cd81841f";
constexpr const char* kMilanReportData =
    "d447b55d197491bfe15cf298f9de9986b7a7c4be2468b4f6e2d53b71d7c645810b0f2cdfca0040433be063fc1a8293f0f3f8dae7b79fecb3"
    "d1cd82bd6a93ebfd";
constexpr const char* kMilanChipId =
    "d49554ec717f4e5b0fe6b143bcf0405bd7ae304727edf46603f2a76aef6a3abc15d7af38db757039029f0efacfd08e244324884738c72b0"
    "82e2f87a44d541eb6";

// Runs the whole path from base64 text to result fields. The later genuine cases start from the
// decoded bytes, so this is the one that links decoding with the chain check.
TEST(SnpGenuine, MilanReportVerifiesWithItsVcek) {
  const auto result =
      verify_snp_with_collateral(base64(milan_report_bytes()), read_fixture("milan-vcek.der"), true, fixed_now());
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->product, SnpProduct::Milan);
  EXPECT_EQ(result->measurement_hex, kMilanMeasurement);
  EXPECT_EQ(result->report_data_hex, kMilanReportData);
  EXPECT_EQ(result->chip_id_hex, kMilanChipId);
  EXPECT_EQ(result->guest_svn, 0U);
  EXPECT_FALSE(result->policy_debug);
}

// A version 2 report has no CPUID fields, so its product line cannot be read from the report
// alone. The verifier has to learn it from the certificate chain, which
// OldReportTakesTheLineWhoseAskSignedTheVcek tests with both outcomes.
TEST(SnpGenuine, VersionTwoReportCarriesNoCpuidButIsMilan) {
  auto report = parse_snp_report(milan_report_bytes());
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->version, 2U);
  EXPECT_FALSE(snp_product_from_cpuid(*report).has_value());
  // The product is an argument because the meaning of the TCB bytes depends on the product line.
  const auto tcb = snp_reported_tcb_levels(*report, SnpProduct::Milan);
  EXPECT_EQ(tcb.boot_loader, 3);
  EXPECT_EQ(tcb.tee, 0);
  EXPECT_EQ(tcb.snp, 8);
  EXPECT_EQ(tcb.microcode, 115);
}

struct Tamper {
  const char* name;
  std::size_t offset;
  bool reject_debug;
  // Name of the fixture holding the certificate, so that a case can swap the certificate and leave
  // the report alone.
  const char* vcek;
  const char* expected_prefix;
};

// No report is this long, so the value cannot clash with a real offset.
constexpr std::size_t kNoChange = SIZE_MAX;

class SnpGenuineTampered : public ::testing::TestWithParam<Tamper> {};

TEST_P(SnpGenuineTampered, FailsWithTheCheckText) {
  const auto& t = GetParam();
  Bytes report = milan_report_bytes();
  // The guard is needed because the marker value would otherwise index far outside the report.
  if (t.offset != kNoChange) report[t.offset] ^= 0x01;
  const auto result = verify_snp_chain(report, read_fixture(t.vcek), t.reject_debug, fixed_now());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error_message().starts_with(t.expected_prefix)) << result.error_message();
}

// The signature covers everything up to 0x29F, and the first three cases change bytes in that
// area, the last one right at its edge. R starts at 0x2A0 and takes 72 bytes, so S starts at
// 0x2E8. Both signature cases change low-order bytes, which leaves a well-formed but wrong number.
// The last case keeps the report and pairs it with a certificate that did not sign it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnpGenuineTampered,
    ::testing::Values(
        Tamper{"MeasurementByte", 0x90, true, "milan-vcek.der", "quote: SNP VCEK/chain verify: "},
        Tamper{"ReportDataByte", 0x60, true, "milan-vcek.der", "quote: SNP VCEK/chain verify: "},
        Tamper{"LastSignedByte", 0x29F, true, "milan-vcek.der", "quote: SNP VCEK/chain verify: "},
        Tamper{"SignatureR", 0x2A0, true, "milan-vcek.der", "quote: SNP VCEK/chain verify: "},
        Tamper{"SignatureS", 0x2E8 + 5, true, "milan-vcek.der", "quote: SNP VCEK/chain verify: "},
        Tamper{"VcekOfAnotherChip", kNoChange, true, "turin-vcek.der", "quote: SNP VCEK/chain verify: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnpGenuine, DebugBitRefusedBeforeAnySignatureCheck) {
  Bytes report = milan_report_bytes();
  // POLICY is a little-endian 64-bit field at 0x08. Bit 19 is bit 3 of its third byte, hence
  // offset 0x0A and value 0x08.
  report[0x0A] |= 0x08;  // POLICY bit 19
  auto refused = verify_snp_chain(report, read_fixture("milan-vcek.der"), true, fixed_now());
  ASSERT_FALSE(refused.ok());
  // The edit also spoils the signature, so getting the policy text here proves that the policy is
  // looked at first.
  EXPECT_EQ(refused.error_message(), "policy: SNP report has debug policy bit set");
  // With debug allowed the changed byte breaks the signature instead.
  auto allowed = verify_snp_chain(report, read_fixture("milan-vcek.der"), false, fixed_now());
  ASSERT_FALSE(allowed.ok());
  EXPECT_TRUE(allowed.error_message().starts_with("quote: SNP VCEK/chain verify: ")) << allowed.error_message();
}

TEST(SnpGenuine, VcekOutsideItsValidityFails) {
  // The report and certificate are the ones that pass at kFixedNow, so the later clock is the only
  // difference.
  SnpVerifyContext late{.roots = nullptr, .now = [] { return std::int64_t{2'000'000'000}; }};  // 2033
  auto result = verify_snp_chain(milan_report_bytes(), read_fixture("milan-vcek.der"), true, late);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), "quote: SNP VCEK/chain verify: VCEK certificate has expired");
}

TEST(SnpGenuine, NotACertificate) {
  const Bytes junk{0x30, 0x03, 0x02, 0x01, 0x00};
  // The report is genuine, so the certificate alone causes the refusal. Its parse error has a
  // prefix of its own, apart from the chain errors.
  auto result = verify_snp_chain(milan_report_bytes(), junk, true, fixed_now());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error_message().starts_with("quote: VCEK parse: ")) << result.error_message();
}

// ---- Synthetic chains ----

class SnpSynthetic : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, so SnpProductLine and SnpBrokenChain get their
  // own chain in turn. They share the one static pointer, which works because suites run one after
  // another and each set-up replaces the pointer that the previous tear-down freed.
  static void SetUpTestSuite() { chain_ = new TestChain(make_test_chain()); }
  static void TearDownTestSuite() { delete chain_; }

  // The context keeps a pointer, not a copy, so the caller's roots must outlive it. Pass a named
  // variable, never a temporary.
  SnpVerifyContext context(const SnpRoots& roots) const {
    return SnpVerifyContext{.roots = &roots, .now = [] { return kFixedNow; }};
  }

  // Static because the suite hooks are static and GoogleTest creates a new fixture object for each
  // test.
  static TestChain* chain_;
};
TestChain* SnpSynthetic::chain_ = nullptr;

struct ProductCase {
  const char* name;
  std::uint8_t family;
  std::uint8_t model;
  SnpProduct expected;
};

class SnpProductLine : public SnpSynthetic, public ::testing::WithParamInterface<ProductCase> {};

// The same chain and key serve every case, and only the CPUID family and model differ. The product
// in the result can therefore come only from those fields.
TEST_P(SnpProductLine, FollowsCpuidOfVersionThreeReports) {
  const auto& c = GetParam();
  const SnpRoots roots = roots_for_all(*chain_);
  const Bytes report =
      make_signed_report(chain_->vcek_key, {.cpuid_family = c.family, .cpuid_model = c.model});
  auto result = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->product, c.expected);
}

// The cases sit on both sides of the border in family 0x19: model 0x0F is still Milan and 0x10 is
// already Genoa. Family 0x17 matches no listed line and is treated as Genoa.
INSTANTIATE_TEST_SUITE_P(Cases, SnpProductLine,
                         ::testing::Values(ProductCase{"Milan", 0x19, 0x01, SnpProduct::Milan},
                                           ProductCase{"MilanLastModel", 0x19, 0x0F, SnpProduct::Milan},
                                           ProductCase{"Genoa", 0x19, 0x11, SnpProduct::Genoa},
                                           ProductCase{"GenoaFirstModel", 0x19, 0x10, SnpProduct::Genoa},
                                           ProductCase{"Turin", 0x1A, 0x02, SnpProduct::Turin},
                                           ProductCase{"OtherFamily", 0x17, 0x01, SnpProduct::Genoa}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SnpSynthetic, OldReportTakesTheLineWhoseAskSignedTheVcek) {
  // Only Genoa's slot holds the test chain; Milan's holds AMD's real roots.
  SnpRoots roots = builtin_snp_roots();
  roots.genoa = {chain_->ark_pem, chain_->ask_pem};
  // Version 2 leaves out the CPUID, so the verifier has to find the line whose ASK signed the
  // certificate. The same report bytes are used for both halves of the test.
  const Bytes report = make_signed_report(chain_->vcek_key, {.version = 2});
  auto result = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->product, SnpProduct::Genoa);

  // Starting again from the built-in roots takes the test chain out of Genoa's slot. If it stayed
  // there, two lines would fit and the result would show nothing.
  roots = builtin_snp_roots();
  roots.milan = {chain_->ark_pem, chain_->ask_pem};
  result = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->product, SnpProduct::Milan);
}

TEST_F(SnpSynthetic, DebugReportPassesWhenDebugIsAllowed) {
  const SnpRoots roots = roots_for_all(*chain_);
  // Here the bit is set before signing, unlike in the genuine test, so the signature holds and
  // only the policy decides. The value is 0x30000 | 0x80000 = 0xB0000.
  const Bytes report = make_signed_report(chain_->vcek_key, {.policy = 0x30000 | (1ULL << 19)});
  auto allowed = verify_snp_chain(report, chain_->vcek_der, false, context(roots));
  ASSERT_TRUE(allowed.ok()) << allowed.error_message();
  EXPECT_TRUE(allowed->policy_debug);
  auto refused = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_message(), "policy: SNP report has debug policy bit set");
}

// Bit 18 gives the policy 0x30000 | 0x40000 = 0x70000. The loop runs with both debug settings to
// show that allowing debug does not relax this rule.
TEST_F(SnpSynthetic, MigrationAgentAlwaysRefused) {
  const SnpRoots roots = roots_for_all(*chain_);
  const Bytes report = make_signed_report(chain_->vcek_key, {.policy = 0x30000 | (1ULL << 18)});
  for (bool reject_debug : {true, false}) {
    auto result = verify_snp_chain(report, chain_->vcek_der, reject_debug, context(roots));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_message(), "policy: SNP report allows migration agent (policy MIGRATE_MA)");
  }
}

TEST_F(SnpSynthetic, ResultFieldsComeFromTheReport) {
  const SnpRoots roots = roots_for_all(*chain_);
  // The value uses all four bytes, each different, and sets the top bit, so a read that is cut
  // short or in the wrong byte order would not match.
  const Bytes report = make_signed_report(chain_->vcek_key, {.guest_svn = 0xDEADBEEF});
  auto result = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->guest_svn, 0xDEADBEEFU);
  // Expected values are cut straight from the signed bytes. The ranges are 48 bytes at 0x90, 64 at
  // 0x50 and 64 at 0x1A0, which checks the parser's offsets independently of its own code.
  EXPECT_EQ(result->measurement_hex, quorvel::codec::hex_encode(std::span(report).subspan(0x90, 48)));
  EXPECT_EQ(result->report_data_hex, quorvel::codec::hex_encode(std::span(report).subspan(0x50, 64)));
  EXPECT_EQ(result->chip_id_hex, quorvel::codec::hex_encode(std::span(report).subspan(0x1A0, 64)));
}

struct BrokenChainCase {
  const char* name;
  // Starts from a valid chain and changes a single property, so the exact message can be compared.
  ChainOptions options;
  const char* expected;
};

class SnpBrokenChain : public SnpSynthetic, public ::testing::WithParamInterface<BrokenChainCase> {};

TEST_P(SnpBrokenChain, IsRefused) {
  const auto& c = GetParam();
  // Builds a chain of its own from the case's options; the shared chain_ plays no part here. The
  // roots come from the same chain, so even a broken one is pinned and the refusal must come from
  // the checks between the certificates.
  const TestChain chain = make_test_chain(c.options);
  const SnpRoots roots = roots_for_all(chain);
  const Bytes report = make_signed_report(chain.vcek_key);
  auto result = verify_snp_chain(report, chain.vcek_der, true, context(roots));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), c.expected);
}

// The time limits are close to the fixed clock: expired by one second, or valid only ten seconds
// later. The texts name Milan because a report made with default options belongs to that line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnpBrokenChain,
    ::testing::Values(
        BrokenChainCase{"AskNotSignedByArk", {.ask_signed_by_ark = false},
                        "quote: SNP VCEK/chain verify: the Milan ASK is not signed by the Milan ARK"},
        BrokenChainCase{"VcekSignedWithoutPss", {.vcek_pss = false},
                        "quote: SNP VCEK/chain verify: the VCEK is not signed by the Milan ASK"},
        BrokenChainCase{"VcekExpired", {.vcek_not_after = kFixedNow - 1},
                        "quote: SNP VCEK/chain verify: VCEK certificate has expired"},
        BrokenChainCase{"RootsNotYetValid", {.not_before = kFixedNow + 10},
                        "quote: SNP VCEK/chain verify: ARK certificate is not yet valid"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SnpSynthetic, UnloadableRootsNameTheirProductLine) {
  SnpRoots roots = roots_for_all(*chain_);
  // A report with default options is checked against Milan, so the broken entry is the one that
  // gets loaded.
  roots.milan.ark_pem = "not a pem";
  const Bytes report = make_signed_report(chain_->vcek_key);
  auto result = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error_message().starts_with("quote: Milan ARK: ")) << result.error_message();

  // Rebuilding the roots repairs Milan, which leaves Turin's ASK as the only bad entry. Family
  // 0x1A below sends the report to that line.
  roots = roots_for_all(*chain_);
  roots.turin.ask_pem = "";
  const Bytes turin = make_signed_report(chain_->vcek_key, {.cpuid_family = 0x1A});
  result = verify_snp_chain(turin, chain_->vcek_der, true, context(roots));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error_message().starts_with("quote: Turin ASK: ")) << result.error_message();
}

TEST_F(SnpSynthetic, SignatureWithStrayHighBytesIsRefused) {
  const SnpRoots roots = roots_for_all(*chain_);
  Bytes report = make_signed_report(chain_->vcek_key);
  // The field for r is 72 bytes wide, while a P-384 number needs 48, so bytes 48 to 71 must be
  // zero. They lie outside the signed area, so the signature itself would not reveal a change
  // there; the verifier has to check them.
  report[0x2A0 + 50] = 1;  // beyond the 48 bytes of a P-384 r
  auto result = verify_snp_chain(report, chain_->vcek_der, true, context(roots));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), "quote: SNP VCEK/chain verify: report signature is malformed");
}

struct ParseCase {
  const char* name;
  // Each case holds its own copy of the bytes, so reports of different lengths fit in one table.
  Bytes report;
  const char* expected;
};

TEST(SnpParse, RefusesShortAndUnknownReports) {
  // Carries a supported version number, so its length is the only thing wrong with it.
  Bytes short_report(100, 0);
  short_report[0] = 2;
  // Has the full length, so the version check is reached; the same goes for v9 below.
  Bytes v1(kSnpReportSize, 0);
  v1[0] = 1;
  Bytes v9(kSnpReportSize, 0);
  v9[0] = 9;
  const ParseCase cases[] = {
      {"Short", short_report, "quote: parse SNP report: report too short: 100 bytes (want 1184)"},
      {"Version1", v1, "quote: parse SNP report: unsupported report version 1"},
      {"Version9", v9, "quote: parse SNP report: unsupported report version 9"},
  };
  for (const auto& c : cases) {
    auto result = verify_snp_chain(c.report, read_fixture("milan-vcek.der"), true, fixed_now());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error_message(), c.expected) << c.name;
  }
}

// ---- Quote text decoding ----

TEST(SnpQuote, AllBase64FormsDecodeToTheSameReport) {
  const Bytes report = milan_report_bytes();
  const std::string standard = quorvel::codec::base64_encode(report);
  const std::string url = quorvel::codec::base64url_encode(report);
  // The encoder leaves out padding, so it is added until the length is a multiple of four. A
  // report of 1184 bytes gives 1579 characters and gets one '='.
  std::string url_padded = url;
  while (url_padded.size() % 4 != 0) url_padded += '=';
  // The last two forms add blanks around the text, which must be removed before decoding.
  const std::string forms[] = {standard, url, url_padded, "  \n" + standard + "\r\n", "\t" + url + " "};
  for (const auto& form : forms) {
    auto decoded = parse_snp_quote_b64(form);
    ASSERT_TRUE(decoded.ok()) << decoded.error_message();
    EXPECT_EQ(*decoded, report);
  }
}

TEST(SnpQuote, Base64LenientRules) {
  // Standard base64 without padding decodes only when it holds no '+' or '/'.
  EXPECT_TRUE(decode_base64_lenient("YWJj").ok());
  // Three characters carry 18 bits, enough for the two bytes "ab" with two bits left over.
  EXPECT_TRUE(decode_base64_lenient("YWI").ok());      // url form, no padding
  EXPECT_TRUE(decode_base64_lenient("YWI=").ok());     // standard
  EXPECT_TRUE(decode_base64_lenient("-_8=").ok());     // url with padding
  // Fits neither form: the url alphabet lacks '+' and '/', and the standard form requires the
  // padding.
  EXPECT_FALSE(decode_base64_lenient("+/8").ok());     // standard, unpadded, with '+' '/'
  // One character carries 6 bits, too few for a byte.
  EXPECT_FALSE(decode_base64_lenient("a").ok());
  // The '$' is in neither alphabet.
  EXPECT_FALSE(decode_base64_lenient("ab$d").ok());
}

TEST(SnpQuote, Wrapper) {
  const Bytes report = milan_report_bytes();
  const std::string inner = quorvel::codec::base64url_encode(report);
  auto wrap = [](const std::string& json) {
    return quorvel::codec::base64_encode(quorvel::codec::as_bytes(json));
  };

  // The unknown key "extra" is ignored, and the report inside is decoded by a second base64 step.
  // The raw string stops inside the value, so the text added at the end closes both string and
  // object.
  auto decoded = parse_snp_quote_b64(wrap(R"({"v":2,"kind":"sev-snp","extra":1,"report_b64":")" + inner + "\"}"));
  ASSERT_TRUE(decoded.ok()) << decoded.error_message();
  EXPECT_EQ(*decoded, report);

  // A report_b64 that is a number counts as missing, not as bad base64.
  auto missing = parse_snp_quote_b64(wrap(R"({"v":2,"kind":"sev-snp","report_b64":5})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_message(), "quote: wrapper missing report_b64");

  auto bad_inner = parse_snp_quote_b64(wrap(R"({"v":2,"kind":"sev-snp","report_b64":"*"})"));
  ASSERT_FALSE(bad_inner.ok());
  EXPECT_TRUE(bad_inner.error_message().starts_with("quote: report_b64: ")) << bad_inner.error_message();

  // Not a wrapper: the JSON bytes themselves are taken as the report.
  for (const char* json : {R"({"v":1,"kind":"sev-snp","report_b64":"AA"})", R"({"v":2,"kind":"tdx","report_b64":"AA"})",
                           R"({"v":2.0,"kind":"sev-snp","report_b64":"AA"})"}) {
    // Each text misses the wrapper form by one detail: version 1, another kind, or 2.0, which is a
    // floating-point number and not the integer 2. Decoding still succeeds, and the refusal comes
    // later from the report parser, because the text is far shorter than 1184 bytes.
    auto as_report = parse_snp_quote_b64(wrap(json));
    ASSERT_TRUE(as_report.ok());
    EXPECT_EQ(std::string(as_report->begin(), as_report->end()), json);
    auto checked = verify_snp_chain(*as_report, read_fixture("milan-vcek.der"), true, fixed_now());
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error_message().starts_with("quote: parse SNP report: ")) << checked.error_message();
  }

  auto not_base64 = parse_snp_quote_b64("%%%");
  ASSERT_FALSE(not_base64.ok());
  EXPECT_TRUE(not_base64.error_message().starts_with("quote: quote_b64: ")) << not_base64.error_message();
}

TEST(SnpDigest, ChallengeCanonicalLaunchDigest) {
  const std::string lower = challenge_canonical_launch_digest(kMilanMeasurement);
  // A SHA-256 digest in hex has 64 digits, while the measurement it starts from has 96.
  EXPECT_EQ(lower.size(), 64U);
  std::string upper = kMilanMeasurement;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Surrounding blanks and letter case must not change the digest, so the text is trimmed and
  // lowercased before it is hashed.
  EXPECT_EQ(challenge_canonical_launch_digest("  " + upper + "\n"), lower);
  // The digest is over the text: SHA-256("abc").
  EXPECT_EQ(challenge_canonical_launch_digest("ABC"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace zentora_attest

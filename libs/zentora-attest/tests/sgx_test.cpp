// SGX DCAP appraisal: the genuine quote and its collateral, one-byte changes in each signed
// area, the collateral windows, and synthetic quotes for the policy branches.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "http_test_server.hpp"
#include "quorvel/codec.hpp"
#include "sgx_test_pki.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace {

// This is the same instant as testing::kSyntheticNow, so genuine and synthetic material are judged
// at one time. The second constant is 2,592,000 seconds later, which is 30 days and past the end
// of the genuine collateral.
constexpr std::int64_t kInsideWindows = 1750377600;  // 2025-06-20T00:00:00Z
constexpr std::int64_t kAfterWindows = 1752969600;   // 2025-07-20T00:00:00Z

// Copies the raw bytes through stream buffer iterators, which skip no whitespace, and binary mode
// keeps line endings as stored. A file that cannot be opened gives an empty buffer, so a missing
// fixture shows up in the first check that uses it.
SgxBytes read_file(const std::string& name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  return SgxBytes(std::istreambuf_iterator<char>(in), {});
}

SgxBytes genuine_quote() { return read_file("sgx-quote.bin"); }

// Parses the fixture anew on every call, so a test may change the returned collateral without
// touching another case. The check is an EXPECT because the ASSERT macros return without a value
// and so do not compile in a function that returns something.
SgxCollateral genuine_collateral() {
  const SgxBytes json = read_file("sgx-quote-collateral.json");
  auto c = read_sgx_collateral_json(std::string(json.begin(), json.end()));
  EXPECT_TRUE(c.ok()) << c.error_message();
  return *c;
}

// Sets no root of its own and replaces the clock with a fixed instant. The lambda holds the time
// by value, so the context stays usable after this function returns.
SgxVerifyContext at(std::int64_t now) { return SgxVerifyContext{{}, [now] { return now; }}; }

TEST(SgxGenuineQuote, VerifiesInsideItsWindows) {
  const SgxBytes quote = genuine_quote();
  // The lower layer takes the time as an argument, while check_sgx_quote_verdict below reads it
  // from the clock in its context. Both must come to the same TCB status for the same quote.
  auto verified = verify_dcap_quote(quote, genuine_collateral(), kInsideWindows);
  ASSERT_TRUE(verified.ok()) << verified.error_message();
  EXPECT_EQ(verified->tcb_status, "ConfigurationAndSWHardeningNeeded");
  EXPECT_EQ(verified->advisory_ids, (std::vector<std::string>{"INTEL-SA-00289", "INTEL-SA-00615"}));

  auto verdict = check_sgx_quote_verdict(quote, genuine_collateral(), true, at(kInsideWindows));
  ASSERT_TRUE(verdict.ok()) << verdict.error_message();
  EXPECT_EQ(verdict->tcb_status, "ConfigurationAndSWHardeningNeeded");
  // The field is hex text: 32 bytes make 64 digits.
  EXPECT_EQ(verdict->mrenclave.size(), 64U);
  // The text has 13 bytes, hence 26 hex digits. Only this prefix of the report data is compared.
  EXPECT_EQ(verdict->report_data.substr(0, 26), "48656c6c6f2c20776f726c6421");  // "Hello, world!"
  EXPECT_FALSE(verdict->debug);
}

TEST(SgxGenuineQuote, FailsAfterTheWindowsClose) {
  // Quote, collateral and debug setting equal those of the passing test. Only the clock has moved,
  // so the refusal is due to time.
  auto verdict = check_sgx_quote_verdict(genuine_quote(), genuine_collateral(), true, at(kAfterWindows));
  ASSERT_FALSE(verdict.ok());
  EXPECT_TRUE(verdict.error_message().starts_with("quote: DCAP verify: ")) << verdict.error_message();
}

// The signature data starts at 436 because a 4-byte length follows the body at 432. The 64-byte
// signature, the 64-byte key and the 384-byte QE report then give 500, 564 and 948. A change to
// one part of the layout moves every offset behind it.
TEST(SgxGenuineQuote, FailsWithOneByteChangedInEachSignedArea) {
  // Version 3 layout: header 0..48, body 48..432, signature data from 436: quote signature,
  // attestation key (500), QE report (564), QE report signature (948).
  const struct {
    const char* name;
    // Offset 20 falls among the 16 vendor id bytes at 12 to 27, and 564 + 320 is where the QE
    // report holds the hash that binds the attestation key. The cases therefore fail in different
    // checks, which is why only the common message prefix is compared.
    std::size_t offset;
  } cases[] = {
      {"header", 20}, {"body MRENCLAVE", 48 + 64}, {"body REPORT_DATA", 48 + 320}, {"quote signature", 436 + 7},
      {"attestation key", 500 + 7}, {"QE report", 564 + 130}, {"QE report data", 564 + 320},
      {"QE report signature", 948 + 40},
  };
  for (const auto& c : cases) {
    SgxBytes quote = genuine_quote();
    // Flipping the lowest bit always changes the byte, whatever its value; writing a constant
    // could leave it as it was.
    quote[c.offset] ^= 0x01;
    auto verdict = check_sgx_quote_verdict(quote, genuine_collateral(), false, at(kInsideWindows));
    ASSERT_FALSE(verdict.ok()) << c.name;
    EXPECT_TRUE(verdict.error_message().starts_with("quote: DCAP verify: ")) << c.name << ": " << verdict.error_message();
  }
}

// Each case damages one item of otherwise valid collateral and names the check that has to notice.
// The JSON edits replace a single digit, so the text still parses and keeps its length, and only
// the signature over it can tell the difference.
TEST(SgxGenuineQuote, FailsWithChangedCollateral) {
  const SgxBytes quote = genuine_quote();
  const struct {
    const char* name;
    // The edits index from a search hit. The text "pcesvn": with its quotes and colon is 9
    // characters, so +9 lands on the first digit and 13 becomes 23. From isvprodid, 9 letters plus
    // a quote and a colon give +11. A CRL ends with its signature value, so changing the third
    // byte from the end spoils the signature and not the list.
    void (*change)(SgxCollateral&);
    const char* expected;
  } cases[] = {
      {"TCB info body", [](SgxCollateral& c) { c.tcb_info[c.tcb_info.find("\"pcesvn\":13")+9] = '2'; }, "TCB info signature mismatch"},
      {"TCB info signature", [](SgxCollateral& c) { c.tcb_info_signature[3] ^= 1; }, "TCB info signature mismatch"},
      {"QE identity body", [](SgxCollateral& c) { c.qe_identity[c.qe_identity.find("isvprodid") + 11] = '2'; },
       "QE identity signature mismatch"},
      {"QE identity signature", [](SgxCollateral& c) { c.qe_identity_signature[40] ^= 1; }, "QE identity signature mismatch"},
      {"PCK CRL", [](SgxCollateral& c) { c.pck_crl[c.pck_crl.size() - 3] ^= 1; }, "PCK certificate chain: "},
      {"root CA CRL", [](SgxCollateral& c) { c.root_ca_crl[c.root_ca_crl.size() - 3] ^= 1; }, "PCK certificate chain: "},
      {"TCB chain from the PCK CRL", [](SgxCollateral& c) { c.tcb_info_issuer_chain = c.pck_crl_issuer_chain; },
       "TCB info signature mismatch"},
  };
  for (const auto& c : cases) {
    SgxCollateral collateral = genuine_collateral();
    c.change(collateral);
    // Calling the lower layer directly gives messages without the "quote: DCAP verify: " prefix
    // that check_sgx_quote_verdict puts in front, so the expected texts start at the inner
    // message.
    auto verified = verify_dcap_quote(quote, collateral, kInsideWindows);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_TRUE(verified.error_message().starts_with(c.expected)) << c.name << ": " << verified.error_message();
  }
}

// ---- Synthetic quotes signed by test keys under a test root pinned through the seam ----

struct PolicyCase {
  const char* name;
  // Fields a case does not name keep their defaults, which describe an up-to-date, non-debug SGX
  // quote. Each row thus shows only what departs from a passing appraisal.
  testing::SyntheticOptions options;
  bool reject_debug;
  const char* expected;  // error text, or the TCB status of a passing appraisal prefixed by "ok "
};

// Pins both the single rules and which one reports first when two apply: a revoked TCB comes
// before the TDX refusal and before the debug refusal. Revocation is found by searching the status
// for the word in any letter case. The debug flag is the bit 0x02 alone, so 0x07 is debug and 0x05
// is not.
TEST(SgxPolicy, RulesAndTheirOrder) {
  using testing::SyntheticOptions;
  // The QE rows show that the final status combines two inputs: an up-to-date platform with an
  // out-of-date QE ends as OutOfDate. The expiry rows end validity one second before the appraisal
  // time, and each message names the item that ended.
  const PolicyCase cases[] = {
      {"up to date", {}, true, "ok UpToDate"},
      {"out of date passes", {.tcb_status = "OutOfDate"}, true, "ok OutOfDate"},
      {"revoked", {.tcb_status = "Revoked"}, true, "policy: TCB revoked: Revoked"},
      {"revoked in another case", {.tcb_status = "SomethingREVOKEDish"}, true, "policy: TCB revoked: SomethingREVOKEDish"},
      {"QE out of date lowers the status", {.qe_tcb_status = "OutOfDate"}, true, "ok OutOfDate"},
      {"QE revoked", {.qe_tcb_status = "Revoked"}, true, "policy: TCB revoked: Revoked"},
      {"debug refused", {.attributes0 = 0x07}, true, "policy: SGX quote indicates debug enclave"},
      {"debug allowed", {.attributes0 = 0x07}, false, "ok UpToDate"},
      {"bits 0 and 2 are not debug", {.attributes0 = 0x05}, true, "ok UpToDate"},
      {"TDX report", {.tdx = true}, true, "quote: expected SGX enclave report, got TDX10(tee_tcb_svn: 0101"},
      {"revoked wins over TDX", {.tcb_status = "Revoked", .tdx = true}, true, "policy: TCB revoked: Revoked"},
      {"revoked wins over debug", {.tcb_status = "Revoked", .attributes0 = 0x07}, true, "policy: TCB revoked: Revoked"},
      {"QE of another vendor", {.qe_vendor_id = {0x93, 0x9A, 0x72, 0x33, 0xF7, 0x9C, 0x4C, 0xA9, 0x94, 0x0A, 0x0D, 0xB3, 0x95, 0x7F, 0x06, 0x08}},
       true, "quote: DCAP verify: unsupported QE vendor id 939a7233f79c4ca9940a0db3957f0608"},
      {"PCK listed in the CRL", {.pck_revoked = true}, true, "quote: DCAP verify: PCK certificate chain: certificate revoked"},
      {"TCB info expired", {.tcb_info_next_update = testing::kSyntheticNow - 1}, true, "quote: DCAP verify: TCB info has expired"},
      {"PCK CRL expired", {.pck_crl_next_update = testing::kSyntheticNow - 1}, true,
       "quote: DCAP verify: PCK certificate chain: CRL has expired"},
      {"PCK certificate expired", {.pck_not_after = testing::kSyntheticNow - 1}, true,
       "quote: DCAP verify: PCK certificate chain: certificate has expired"},
  };
  for (const auto& c : cases) {
    const auto dcap = testing::make_synthetic_dcap(c.options);
    const SgxVerifyContext ctx{dcap.root_pem, [] { return testing::kSyntheticNow; }};
    auto verdict = check_sgx_quote_verdict(dcap.quote, dcap.collateral, c.reject_debug, ctx);
    // Success and failure are folded into one string so that a single comparison serves all rows.
    // A row that expects a refusal but passes then prints its status instead of an empty message.
    const std::string got = verdict.ok() ? "ok " + verdict->tcb_status : verdict.error_message();
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
}

// The checks an appraisal keeps for the next quotes (the PCK CA's and the collateral signer's
// paths) hold only while every certificate and CRL on them is valid: an appraisal of the same
// collateral after one of them ends is refused.
TEST(SgxKeptChecks, EndWithTheValidityOfWhatTheyChecked) {
  using testing::kSyntheticNow;
  // One hour leaves room for the two appraisals below, at 0 and 60 seconds, before the item ends.
  constexpr std::int64_t kEnd = kSyntheticNow + 3600;
  // Each row shortens one validity period and leaves the others at their defaults of a day or
  // more. The message after kEnd can therefore only name the shortened item.
  const struct {
    const char* name;
    testing::SyntheticOptions options;
    const char* expected;
  } cases[] = {
      {"root CA CRL", {.root_crl_next_update = kEnd}, "quote: DCAP verify: PCK certificate chain: CRL has expired"},
      {"PCK CRL", {.pck_crl_next_update = kEnd}, "quote: DCAP verify: PCK certificate chain: CRL has expired"},
      {"PCK certificate", {.pck_not_after = kEnd}, "quote: DCAP verify: PCK certificate chain: certificate has expired"},
  };
  for (const auto& c : cases) {
    const auto dcap = testing::make_synthetic_dcap(c.options);
    // The first pass does the full checks, and the second, a minute later, meets the same
    // collateral when results may already be kept. Both have to succeed.
    for (const std::int64_t now : {kSyntheticNow, kSyntheticNow + 60}) {
      auto verdict = check_sgx_quote_verdict(dcap.quote, dcap.collateral, true, {dcap.root_pem, [now] { return now; }});
      EXPECT_TRUE(verdict.ok()) << c.name << ": " << verdict.error_message();
    }
    // One second past the end, with the same quote and collateral as before. A kept result used
    // without regard to its end would let this pass.
    auto after = check_sgx_quote_verdict(dcap.quote, dcap.collateral, true, {dcap.root_pem, [] { return kEnd + 1; }});
    ASSERT_FALSE(after.ok()) << c.name;
    EXPECT_TRUE(after.error_message().starts_with(c.expected)) << c.name << ": " << after.error_message();
    // The clock goes back inside the validity period. The refusal just seen must not stick to this
    // collateral.
    auto again = check_sgx_quote_verdict(dcap.quote, dcap.collateral, true, {dcap.root_pem, [] { return kSyntheticNow; }});
    EXPECT_TRUE(again.ok()) << c.name << ": " << again.error_message();
  }
}

TEST(SgxPolicy, VerdictFieldsOfASyntheticEnclave) {
  // The debug bit is set and debug is allowed in the call below, so the verdict can be seen to
  // report the flag and still pass.
  const auto dcap = testing::make_synthetic_dcap({.attributes0 = 0x07});
  auto verdict = check_sgx_quote_verdict(dcap.quote, dcap.collateral, false,
                                         SgxVerifyContext{dcap.root_pem, [] { return testing::kSyntheticNow; }});
  ASSERT_TRUE(verdict.ok()) << verdict.error_message();
  // The synthetic body fills this field with 32 bytes of 0x11, which read as 64 times the digit 1.
  // The other expected values likewise mirror what enclave_body writes.
  EXPECT_EQ(verdict->mrenclave, std::string(64, '1'));
  EXPECT_EQ(verdict->mrsigner, std::string(64, '2'));
  EXPECT_EQ(verdict->report_data, std::string(128, '3'));
  EXPECT_EQ(verdict->isv_prod_id, 7);
  EXPECT_EQ(verdict->isv_svn, 3);
  EXPECT_TRUE(verdict->debug);

  // The time is passed as the third argument, so the clock in the braces is left empty.
  auto verified = verify_dcap_quote(dcap.quote, dcap.collateral, testing::kSyntheticNow, {dcap.root_pem, {}});
  ASSERT_TRUE(verified.ok());
  // The first id belongs to the platform's TCB level and the second to the QE's, so the result
  // joins both lists. The platform's components are 5, which misses the first level at 6 and
  // matches the second, the one with the advisory.
  EXPECT_EQ(verified->advisory_ids, (std::vector<std::string>{"INTEL-SA-00001", "INTEL-SA-00002"}));
}

TEST(SgxPolicy, OnlyThePinnedRootIsTrusted) {
  // The synthetic quote carries its own "Intel SGX Root CA"; without pinning it, nothing verifies.
  const auto dcap = testing::make_synthetic_dcap();
  auto verdict = check_sgx_quote_verdict(dcap.quote, dcap.collateral, true, at(testing::kSyntheticNow));
  ASSERT_FALSE(verdict.ok());
  EXPECT_TRUE(verdict.error_message().starts_with("quote: DCAP verify: PCK certificate chain: ")) << verdict.error_message();
}

// ---- The whole appraisal: base64 input and collateral from the provisioning service's API ----

std::string hex_of(std::string_view text) { return quorvel::codec::hex_encode(quorvel::codec::as_bytes(text)); }

// PEM text has line breaks, which an HTTP header value cannot carry, so everything but letters,
// digits and four marks is escaped. A line feed, 0x0A, becomes %0A.
std::string url_encode(std::string_view text) {
  std::string out;
  static const char* kHex = "0123456789ABCDEF";
  // The unsigned type matters twice: std::isalnum is undefined for negative values other than EOF,
  // and the shift below must give an index from 0 to 15.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The four answers of one collateral fetch, in request order, in the service's v4 shape.
nlohmann::json pcs_answers(const SgxCollateral& c) {
  // The signed JSON is spliced in as text. Building the body through nlohmann::json would sort the
  // keys, and the signature over the original bytes would no longer match.
  const std::string tcb = "{\"tcbInfo\":" + c.tcb_info + ",\"signature\":\"" + quorvel::codec::hex_encode(c.tcb_info_signature) + "\"}";
  const std::string qe = "{\"enclaveIdentity\":" + c.qe_identity + ",\"signature\":\"" +
                         quorvel::codec::hex_encode(c.qe_identity_signature) + "\"}";
  return nlohmann::json::array({
      {{"status", 200}, {"body_hex", quorvel::codec::hex_encode(c.pck_crl)},
       {"headers", {{"SGX-PCK-CRL-Issuer-Chain", url_encode(c.pck_crl_issuer_chain)}}}},
      {{"status", 200}, {"body_hex", hex_of(tcb)}, {"headers", {{"TCB-Info-Issuer-Chain", url_encode(c.tcb_info_issuer_chain)}}}},
      {{"status", 200}, {"body_hex", hex_of(qe)},
       {"headers", {{"SGX-Enclave-Identity-Issuer-Chain", url_encode(c.qe_identity_issuer_chain)}}}},
      {{"status", 200}, {"body_hex", quorvel::codec::hex_encode(c.root_ca_crl)}},
  });
}

// The plan holds eight answers, enough for two fetches of four. A source that reused the first
// collateral would leave only four requests in the log and fail the last comparison.
TEST(SgxAppraisal, FetchesCollateralFromTheServiceForEveryAppraisal) {
  nlohmann::json plan = pcs_answers(genuine_collateral());
  for (const auto& answer : pcs_answers(genuine_collateral())) plan.push_back(answer);
  testing::HttpTestServer server(plan);
  PcsOptions pcs;
  pcs.base = server.origin();
  // The root CA CRL has an address of its own, separate from the base, so it has to be pointed at
  // the test server as well.
  pcs.root_ca_crl_url = server.origin() + "/IntelSGXRootCA.der";
  const auto source = pcs_collateral_source(pcs);
  // Blanks and line breaks around the text are accepted; InputAndFetchFailures covers a blank
  // inside it, which is not.
  const std::string b64 = " \n" + quorvel::codec::base64_encode(genuine_quote()) + "\r\n ";
  for (int run = 0; run < 2; ++run) {
    auto verdict = verify_sgx_dcap_quote(b64, true, source, at(kInsideWindows));
    ASSERT_TRUE(verdict.ok()) << verdict.error_message();
    EXPECT_EQ(verdict->tcb_status, "ConfigurationAndSWHardeningNeeded");
  }
  // The test sets neither the CA kind nor the fmspc value, so the source has to read them from the
  // quote.
  const std::vector<std::string> one_fetch = {"/sgx/certification/v4/pckcrl?ca=processor&encoding=der",
                                              "/sgx/certification/v4/tcb?fmspc=00a067110000",
                                              "/sgx/certification/v4/qe/identity", "/IntelSGXRootCA.der"};
  std::vector<std::string> both = one_fetch;
  both.insert(both.end(), one_fetch.begin(), one_fetch.end());
  EXPECT_EQ(server.requests(), both);
}

TEST(SgxAppraisal, InputAndFetchFailures) {
  // One answer is enough, since only the last case gets as far as a request. The empty input
  // decodes without error and is turned down before anything is fetched.
  testing::HttpTestServer server(nlohmann::json::array({{{"status", 404}}}));
  PcsOptions pcs;
  pcs.base = server.origin();
  const auto source = pcs_collateral_source(pcs);
  std::string unpadded = quorvel::codec::base64_encode(genuine_quote());
  while (unpadded.back() == '=') unpadded.pop_back();
  const struct {
    const char* name;
    std::string input;
    // The server's port is not known in advance, so the expected text of the 404 case stops right
    // after the host.
    const char* expected;
  } cases[] = {
      {"unpadded", unpadded + "A", "quote: quote_b64: "},
      {"blank inside", "AAAA AAAA", "quote: quote_b64: "},
      {"empty", "", "quote: PCS collateral: empty quote"},
      {"service answers 404", quorvel::codec::base64_encode(genuine_quote()), "quote: PCS collateral: GET http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    auto verdict = verify_sgx_dcap_quote(c.input, true, source, at(kInsideWindows));
    ASSERT_FALSE(verdict.ok()) << c.name;
    EXPECT_TRUE(verdict.error_message().starts_with(c.expected)) << c.name << ": " << verdict.error_message();
  }
}

}  // namespace
}  // namespace zentora_attest

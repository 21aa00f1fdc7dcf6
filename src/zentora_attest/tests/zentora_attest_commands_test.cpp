// The attestation commands' verdict records, driven with the genuine Milan report and VCEK
// from libs/zentora-attest/tests/fixtures (published test data of the virtee/sev project).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quorvel/codec.hpp"
#include "zentora_attest/development_peers.hpp"
#include "zentora_attest/zentora_attest_commands.hpp"

namespace quorvel::attestation {
namespace {

using zentora_attest::Bytes;

// A file that cannot be opened gives empty bytes rather than an error here, so a wrong fixture
// folder shows up only later, as a failed decode or verdict.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The fixture is a text file of hex digits; white space at its end, such as a final newline, is
// cut off because it is not part of the hex.
Bytes milan_report() {
  Bytes hex = fixture("milan-report.hex");
  std::string text(hex.begin(), hex.end());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return *quorvel::codec::hex_decode(text);
}

// A constant clock keeps the verdicts independent of the day the tests run.
const zentora_attest::SnpVerifyContext kFixedNow{.roots = nullptr, .now = [] { return std::int64_t{1'735'689'600}; }};

// Compared as a sequence, so both a missing key and a changed order fail the tests.
const std::vector<std::string> kSnpKeys = {"ok",        "productName", "launchMeasurementHex", "reportDataHex",
                                           "chipIdHex", "policyDebug", "guestSvn",             "error"};

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// The debug flag is left out on purpose: the genuine report has to pass under the strict default
// as well.
TEST(VerifySnpWithCollateral, GenuineMilanReportVerifies) {
  const Json verdict = desktop_verify_snp_with_collateral(
      quorvel::codec::base64_encode(milan_report()), quorvel::codec::base64_encode(fixture("milan-vcek.der")),
      std::nullopt, kFixedNow);
  EXPECT_EQ(keys_of(verdict), kSnpKeys);
  EXPECT_EQ(verdict["ok"], true) << verdict.dump();
  EXPECT_EQ(verdict["productName"], "Milan");
  // 96 hex digits, which is 48 bytes.
  EXPECT_EQ(verdict["launchMeasurementHex"],
            "7a1e5c266c0108dbc9bb94fa926951320940915d0aafb42464bd88b579ea158d3e1a0dc39b2c60bd95b9c480cd81841f");
  // 128 hex digits, which is 64 bytes.
  EXPECT_EQ(verdict["chipIdHex"].get<std::string>().size(), 128U);
  EXPECT_EQ(verdict["reportDataHex"].get<std::string>().substr(0, 8), "d447b55d");
  EXPECT_EQ(verdict["policyDebug"], false);
  EXPECT_EQ(verdict["guestSvn"], 0);
  EXPECT_TRUE(verdict["error"].is_null());
}

TEST(VerifySnpWithCollateral, OneChangedByteFailsWithTheReason) {
  Bytes report = milan_report();
  // Offset 0x100 lies in the part of the report that the signature covers, which ends at 0x29F.
  // The report keeps its length and its signature, so only the signature check can notice the
  // flipped bit.
  report[0x100] ^= 0x80;
  const Json verdict = desktop_verify_snp_with_collateral(
      quorvel::codec::base64_encode(report), quorvel::codec::base64_encode(fixture("milan-vcek.der")), true, kFixedNow);
  EXPECT_EQ(keys_of(verdict), kSnpKeys);
  EXPECT_EQ(verdict["ok"], false);
  // The failure record shows empty values, not what the altered report claims about itself.
  EXPECT_EQ(verdict["productName"], "");
  EXPECT_EQ(verdict["launchMeasurementHex"], "");
  EXPECT_EQ(verdict["guestSvn"], 0);
  EXPECT_EQ(verdict["error"], "quote: SNP VCEK/chain verify: the report signature does not verify with the VCEK");
}

TEST(VerifySnpWithCollateral, RejectDebugDefaultsToTrue) {
  Bytes report = milan_report();
  // The policy is a little-endian 64-bit field at offset 8, so byte 0x0A holds bits 16 to 23, and
  // 0x08 sets bit 16 + 3 = 19.
  report[0x0A] |= 0x08;  // POLICY bit 19
  const std::string quote = quorvel::codec::base64_encode(report);
  const std::string vcek = quorvel::codec::base64_encode(fixture("milan-vcek.der"));
  // An omitted flag and an explicit true must give the same refusal. The edit also breaks the
  // signature, so getting the policy error shows that the debug check comes first.
  for (auto flag : {std::optional<bool>{}, std::optional<bool>{true}}) {
    const Json verdict = desktop_verify_snp_with_collateral(quote, vcek, flag, kFixedNow);
    EXPECT_EQ(verdict["error"], "policy: SNP report has debug policy bit set");
  }
  // With debug allowed, the same report gets past the policy check and fails on its signature
  // instead, because the policy is among the signed bytes.
  const Json allowed = desktop_verify_snp_with_collateral(quote, vcek, false, kFixedNow);
  EXPECT_TRUE(allowed["error"].get<std::string>().starts_with("quote: SNP VCEK/chain verify: "));
}

// Runs one certificate through the text forms that decode_vcek_text takes, with the genuine report
// as the quote, so that the verdict depends on the decoding alone.
TEST(VerifySnpWithCollateral, VcekTextForms) {
  const Bytes der = fixture("milan-vcek.der");
  const std::string standard = quorvel::codec::base64_encode(der);
  const std::string url = quorvel::codec::base64url_encode(der);
  const std::string quote = quorvel::codec::base64_encode(milan_report());
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The last case depends on the fixture's length. If the standard text has no padding, the added
  // "=" is stripped and the text is expected to pass. If it already ends in "=", one more must be
  // refused; as the second decoder strips them all, that refusal rests on the text holding "+" or
  // "/", which the URL alphabet lacks.
  const Case cases[] = {
      {"Standard", standard, true},
      {"WrappedInWhiteSpace", "\r\n " + standard + " \n", true},
      {"UrlNoPadding", url, true},
      {"UrlWithPadding", url + "==", true},
      {"NotBase64", "@@@@", false},
      {"StandardWithWrongPadding", standard + "=", !standard.ends_with("=")},
  };
  for (const auto& c : cases) {
    const Json verdict = desktop_verify_snp_with_collateral(quote, c.text, true, kFixedNow);
    if (c.accepted) {
      EXPECT_EQ(verdict["ok"], true) << c.name << " " << verdict.dump();
    } else {
      EXPECT_EQ(verdict["ok"], false) << c.name;
      // The prefix proves that the refusal came from decoding the certificate text and not from a
      // later step.
      EXPECT_TRUE(verdict["error"].get<std::string>().starts_with("vcek_der_b64: ")) << c.name << verdict.dump();
    }
  }
}

// Only the presence of an error text is checked, not its wording, so the test does not settle
// which of the two empty values is refused first.
TEST(VerifySnpWithCollateral, EmptyValuesGiveAFailureRecord) {
  const Json verdict = desktop_verify_snp_with_collateral("", "", true, kFixedNow);
  EXPECT_EQ(verdict["ok"], false);
  EXPECT_TRUE(verdict["error"].is_string());
  EXPECT_EQ(keys_of(verdict), kSnpKeys);
}

// Uses the default environment and options of the command, which is possible without a network
// because the endpoint is refused so early.
TEST(VerifyZentoraAttestation, AnswersAFailureVerdictWithAllKeys) {
  // An endpoint without a host fails before any network step.
  const Json verdict = desktop_verify_zentora_attestation(std::string("file:///nohost"), std::nullopt);
  // The two golden keys are missing from this list because a failure never sets them.
  const std::vector<std::string> expected = {
      "ok",           "endpoint",       "hostname",      "quoteFormat",      "buildVersion",
      "codeHash",     "measurement",    "tlsCertSpkiSha256", "peerSpkiSha256", "sessionBindMode",
      "manifestEpoch", "manifestKeyId", "trustSource",   "githubReleaseUrl", "trustFallbackTip",
      "hardware",     "verifiedAtUnix", "error"};
  EXPECT_EQ(keys_of(verdict), expected);
  EXPECT_EQ(verdict["ok"], false);
  EXPECT_EQ(verdict["endpoint"], "file:///nohost");
  // Unset values are null in this record, unlike the SNP record, where an unset measurement is an
  // empty string.
  EXPECT_TRUE(verdict["measurement"].is_null());
  EXPECT_TRUE(verdict["hardware"].is_null());
  EXPECT_EQ(verdict["manifestEpoch"], 0);
  EXPECT_EQ(verdict["error"], "http: endpoint missing host");
}

TEST(VerifyZentoraAttestation, EndpointResolution) {
  EXPECT_EQ(resolve_attested_endpoint(std::nullopt), kDefaultAttestedEndpoint);
  EXPECT_EQ(resolve_attested_endpoint(std::string("")), kDefaultAttestedEndpoint);
  EXPECT_EQ(resolve_attested_endpoint(std::string(" \t")), kDefaultAttestedEndpoint);
  // An endpoint that is not blank comes back unchanged, with the spaces around it.
  EXPECT_EQ(resolve_attested_endpoint(std::string(" https://edge.example/ ")), " https://edge.example/ ");
}

TEST(VerifyZentoraAttestation, PassedVerdictKeepsGoldenKeys) {
  EndpointAttestationResult r;
  r.ok = true;
  r.golden_version = "g1";
  r.golden_trust_source = "local";
  r.hardware = Json{{"kind", "snp_report"}};
  const Json j = to_json(r);
  EXPECT_EQ(j["goldenVersion"], "g1");
  // Seven keys, "ok" to "measurement", come before it at indexes 0 to 6, so the golden pair takes
  // 7 and 8.
  EXPECT_EQ(keys_of(j)[7], "goldenVersion");
  EXPECT_EQ(keys_of(j)[8], "goldenTrustSource");
  EXPECT_TRUE(j["error"].is_null());
}

TEST(DevelopmentPeers, ReadsEveryAddressAndRefusesAnIncompleteFile) {
  // The last member, "faultUrl", is not a required one; reading must succeed in spite of it.
  // Different ports and paths make a mix-up of two addresses visible, save where members share
  // one.
  Json file = {{"endpoint", "https://localhost:4443"},         {"manifestKeyHex", std::string(64, 'a')},
               {"tlsRootsPem", "ROOTS"},                      {"sgxRootPem", "SGX ROOT"},
               {"pcsBase", "http://127.0.0.1:1/pcs"},          {"sgxRootCrlUrl", "http://127.0.0.1:1/pcs/root-ca.crl"},
               {"edgeManifestUrl", "http://127.0.0.1:1/m.json"}, {"ceremonyUrl", "http://127.0.0.1:1/c.json"},
               {"goldenCodeHostOrigin", "http://127.0.0.1:1"},  {"goldenHostedManifestUrl", "http://127.0.0.1:1/g.json"},
               {"codeHostApiOrigin", "http://127.0.0.1:2"},     {"codeHostWebOrigin", "http://127.0.0.1:3"},
               {"faultUrl", "ignored"}};
  const auto peers = read_development_peers(file.dump());
  ASSERT_TRUE(peers.ok()) << peers.error_message();
  EXPECT_EQ(peers->options.endpoint, "https://localhost:4443");
  EXPECT_EQ(peers->options.edge_manifest_url, "http://127.0.0.1:1/m.json");
  EXPECT_EQ(peers->options.ceremony.url, "http://127.0.0.1:1/c.json");
  EXPECT_EQ(peers->options.golden.code_host_origin, "http://127.0.0.1:1");
  EXPECT_EQ(peers->options.golden.hosted_manifest_url, "http://127.0.0.1:1/g.json");
  EXPECT_EQ(peers->env.manifest.pinned_key_hex, std::string(64, 'a'));
  // The PEM members are checked only for being non-empty texts, so "ROOTS" is accepted at this
  // stage.
  EXPECT_EQ(peers->env.probe.roots_pem, "ROOTS");
  EXPECT_EQ(peers->env.sgx.root_ca_pem, "SGX ROOT");
  EXPECT_EQ(peers->env.code_host.api_origin, "http://127.0.0.1:2");
  EXPECT_EQ(peers->env.code_host.web_origin, "http://127.0.0.1:3");
  // These two are callables, so the test can only see that they are set, not which roots or
  // addresses they hold.
  EXPECT_TRUE(peers->env.post && peers->env.sgx_collateral);

  EXPECT_EQ(read_development_peers("[]").error_message(), "development peers: not a JSON object");
  // Text that does not parse gives the same error as valid JSON of the wrong kind.
  EXPECT_EQ(read_development_peers("{").error_message(), "development peers: not a JSON object");
  // Each faulty file is a fresh copy with one member spoiled, because reading stops at the first
  // bad member and names only that one.
  Json missing = file;
  missing.erase("sgxRootPem");
  EXPECT_EQ(read_development_peers(missing.dump()).error_message(),
            "development peers: \"sgxRootPem\" must be a non-empty text");
  Json empty = file;
  empty["endpoint"] = "";
  EXPECT_EQ(read_development_peers(empty.dump()).error_message(), "development peers: \"endpoint\" must be a non-empty text");
}

}  // namespace
}  // namespace quorvel::attestation

// Whole endpoint verification runs (see verify_world.hpp): one passing run, then one alteration
// per row and the step that reports it.
#include <gtest/gtest.h>

#include <filesystem>

#include "verify_world.hpp"
#include "zentora_attest/epoch_floor.hpp"

namespace zentora_attest {
namespace {

using nlohmann::json;
using testing::add_routes;
using testing::kCode;
using testing::kMrenclave;
using testing::kNow;
using testing::run;
using testing::run_one;
using testing::snp_world;
using testing::World;

// The baseline for the alteration table below: an unchanged World must pass, so a failing row
// there can be put down to its one change.
TEST(EndpointRun, PassesWithEveryFieldFilled) {
  auto result = run_one(World{});
  ASSERT_TRUE(result.report.ok()) << result.report.error_message();
  const auto& r = *result.report;
  // run() passes the endpoint with a trailing slash, and the report must drop it.
  EXPECT_FALSE(r.endpoint.ends_with("/"));
  EXPECT_EQ(r.hostname, "localhost");
  EXPECT_EQ(r.quote_format, "sgx_dcap_ecdsa");
  EXPECT_EQ(r.build_version, "1.0.0");
  EXPECT_EQ(r.measurement.dump(), R"({"kind":"mrenclave","value":")" + kMrenclave + R"("})");
  EXPECT_EQ(r.golden_version, "g-1");
  EXPECT_EQ(r.golden_trust_source, "github");
  EXPECT_EQ(r.session_bind_mode, "spki");
  // The key seen on the live connection must equal the one the edge claims in its challenge reply.
  EXPECT_EQ(r.peer_spki_sha256, r.tls_cert_spki_sha256);
  EXPECT_EQ(r.manifest_epoch, 7U);
  // The manifest itself names zentora-attestation-v1. Taken from a release, it is reported under
  // the repository and tag instead.
  EXPECT_EQ(r.manifest_key_id, "github:quorvel-zentora:v1.0.0");
  EXPECT_EQ(r.trust_source, "github");
  EXPECT_TRUE(r.release_url.ends_with("/Harnova-AI/quorvel-zentora/releases/tag/v1.0.0"));
  // Compares the exact text, key order included. The report_data value is copied from the report
  // itself, so this line does not check it.
  EXPECT_EQ(r.hardware.dump(), R"({"kind":"sgx_dcap_ecdsa","mrenclave":")" + kMrenclave + R"(","mrsigner":")" +
                                   std::string(64, '2') + R"(","report_data":")" + r.hardware["report_data"].get<std::string>() +
                                   R"(","isv_prod_id":7,"isv_svn":3,"debug":false,"tcb_status":"UpToDate"})");
  EXPECT_EQ(r.verified_at_unix, static_cast<std::uint64_t>(kNow));
  // A passing run stores the epochs it accepted, one file per manifest kind. The 4 below comes
  // from golden_manifest().
  EXPECT_EQ(*read_epoch_floor(result.floors / "zentora-edge.epoch"), 7U);
  EXPECT_EQ(*read_epoch_floor(result.floors / "golden-digests.epoch"), 4U);
  std::filesystem::remove_all(result.floors);
}

// The same run with an SNP report as the quote. The digest is compared in its challenge-canonical
// form, the one the manifest row lists.
TEST(EndpointRun, SevSnpEdgePasses) {
  auto result = run_one(snp_world());
  ASSERT_TRUE(result.report.ok()) << result.report.error_message();
  EXPECT_EQ(result.report->quote_format, "snp_report");
  EXPECT_EQ(result.report->hardware["kind"], "snp_report");
  EXPECT_EQ(result.report->hardware["product"], "Milan");
  EXPECT_EQ(result.report->hardware["challenge_canonical_launch_digest"], testing::snp_canonical_digest());
  std::filesystem::remove_all(result.floors);
}

// Each row changes one world and names the start of the expected error, which also fixes the order
// of the steps. The altered REPORT_DATA byte, for example, must be reported as a binding mismatch
// and not as a bad quote signature, so the binding has to be checked first.
TEST(EndpointRun, EachAlterationFailsAtItsStep) {
  const struct {
    const char* name;
    std::function<void(World&)> change;
    std::string expected;
  } cases[] = {
      {"quote signature byte", [](World& w) { w.alter_quote = [](SgxBytes& q) { q[436 + 5] ^= 1; }; },
       "quote: DCAP verify: quote signature mismatch"},
      {"quote body byte (bound REPORT_DATA)", [](World& w) { w.alter_quote = [](SgxBytes& q) { q[48 + 320] ^= 1; }; },
       "challenge: attestation failed: report_data does not match recomputed binding"},
      {"debug enclave", [](World& w) { w.quote.attributes0 = 0x07; }, "policy: SGX quote indicates debug enclave"},
      {"revoked platform", [](World& w) { w.quote.tcb_status = "Revoked"; }, "policy: TCB revoked: Revoked"},
      {"TLS key not the one served", [](World& w) { w.claimed_spki = std::string(64, 'f'); },
       "policy: session SPKI mismatch: edge=" + std::string(64, 'f')},
      {"manifest without the build", [](World& w) { w.manifest["regions"][0]["active"][0]["build_version"] = "0.9.0"; },
       "policy: edge measurement/build/code_hash/policy_hash not on allowlist for this hostname"},
      {"manifest epoch 0", [](World& w) { w.manifest["epoch"] = 0; }, "policy: zentora-edge epoch 0 is invalid"},
      {"code hash not in SHA256SUMS", [](World& w) { w.sums = std::string(64, 'd') + "  other\n"; },
       "policy: edge code_hash " + kCode + " not in latest SHA256SUMS and failed to fetch "},
      {"code host down, hosted manifest signature bad",
       [](World& w) { w.code_host_down = true; w.manifest_signature = std::string(128, '0'); },
       "manifest: Ed25519 signature invalid"},
      {"ceremony lists another host", [](World& w) {
         // add_routes() signs the ceremony after this change, so its signature still matches and
         // only the missing localhost can fail the run.
         w.ceremony["active"] = {{{"ceremony_id", "c"}, {"spki_sha256", std::string(64, 'b')}, {"golden_version", "g-1"}, {"published_at", "p"}}};
         w.ceremony["hostnames"] = {"elsewhere.example"};
       }, "policy: hostname localhost not on TLS ceremony allowlist"},
  };
  // One site server answers every case under its own path prefix.
  std::vector<World> worlds;
  json routes = json::object();
  for (const auto& c : cases) {
    // The world is added before its prefix is formed, so numbering starts at 1: worlds[0] is
    // served under /case1.
    worlds.emplace_back();
    c.change(worlds.back());
    // Routes are built from the world as it is now, so the change has to come first.
    add_routes(routes, worlds.back(), "/case" + std::to_string(worlds.size()));
  }
  testing::HttpTestServer site(routes);
  std::size_t i = 0;
  for (const auto& c : cases) {
    // The increment makes i the case number for the prefix below: worlds[0] runs against /case1.
    const World& w = worlds[i++];
    auto result = run(w, site, "/case" + std::to_string(i));
    ASSERT_FALSE(result.report.ok()) << c.name;
    // Only the start is compared, because some messages go on with values such as the served key's
    // hash.
    EXPECT_TRUE(result.report.error_message().starts_with(c.expected)) << c.name << ": " << result.report.error_message();
    // A failed run never raises a floor.
    EXPECT_FALSE(std::filesystem::exists(result.floors / "zentora-edge.epoch")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(result.floors / "golden-digests.epoch")) << c.name;
    // Each case has its own floor folder, named after its prefix, and the test has to delete it.
    std::filesystem::remove_all(result.floors);
  }
}

TEST(EndpointRun, ReleaseTagNormalisation) {
  EXPECT_EQ(normalize_release_tag("v1.2.3"), "v1.2.3");
  EXPECT_EQ(normalize_release_tag("1.2.3.7"), "v1.2.3");
  EXPECT_EQ(normalize_release_tag("v1.2.3-rc1"), "v1.2.3-rc1");
  EXPECT_EQ(normalize_release_tag("1.2"), std::nullopt);
  EXPECT_EQ(normalize_release_tag(""), std::nullopt);
}

// The second URL is well formed but has nothing between its second and third slash, so it is
// reported as lacking a host and not as a bad URL.
TEST(EndpointRun, BadEndpoints) {
  VerifyOptions o = zentora_verify_defaults();
  o.endpoint = "not a url";
  EXPECT_TRUE(verify_zentora_endpoint(o).error_message().starts_with("http: bad url: "));
  o.endpoint = "file:///tmp/x";
  EXPECT_EQ(verify_zentora_endpoint(o).error_message(), "http: endpoint missing host");
}

}  // namespace
}  // namespace zentora_attest

// Whole endpoint verification runs against local peers: a TLS edge (test CA) answering
// "/healthz" and the challenge with a synthetic SGX DCAP quote bound to the nonce, and an HTTP
// server standing in for the code host and the maker's web site (manifests signed with a test
// key). One passing run, then one alteration per row and the step that reports it.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <filesystem>
#include <map>

#include "http_test_server.hpp"
#include "quorvel/codec.hpp"
#include "sgx_test_pki.hpp"
#include "test_pki.hpp"
#include "test_certs.hpp"
#include "test_signer.hpp"
#include "tls_test_server.hpp"
#include "zentora_attest/epoch_floor.hpp"
#include "zentora_attest/verify.hpp"

namespace zentora_attest {
namespace {

using nlohmann::json;

const std::string kCode(64, 'c');
const std::string kPolicy(64, 'a');
const std::string kMrenclave(64, '1');  // the synthetic enclave's MRENCLAVE
const std::string kImage(64, 'e');  // the SEV-SNP edge's image digest
constexpr std::int64_t kNow = testing::kSyntheticNow;

std::string hex_of(const std::string& text) { return quorvel::codec::hex_encode(quorvel::codec::as_bytes(text)); }

struct Edge : testing::ServerPki {
  std::string spki_hex;
  Edge() : ServerPki("Edge Test Root", "edge", {"localhost"}, {}) { spki_hex = *spki_sha256_hex(testing::der_of(leaf)); }
};

const Nonce kNonce = [] {
  Nonce n{};
  n.fill(0x5A);
  return n;
}();

json release_row() {
  return {{"build_version", "1.0.0"},  {"code_hash", kCode},        {"quote_formats", {"sgx_dcap_ecdsa"}},
          {"golden_version", "g-1"},   {"policy_hash", kPolicy},
          {"measurement", {{"kind", "mrenclave"}, {"value", kMrenclave}}}};
}

json edge_manifest(std::uint64_t epoch = 7) {
  return {{"schema", "quorvel-zentora-edge-manifest/v1"},
          {"key_id", "zentora-attestation-v1"},
          {"published_at", "2025-05-01T00:00:00Z"},
          {"epoch", epoch},
          {"not_after", "2026-07-01T00:00:00Z"},
          {"policy", {{"reject_debug", true}, {"max_quote_age_ms", 60000}}},
          {"regions", {{{"region", "eu"}, {"hostnames", {"localhost"}}, {"active", {release_row()}}}}}};
}

json golden_manifest() {
  return {{"schema", "quorvel-golden-digests-manifest/v1"},
          {"key_id", "golden-digests-v1"},
          {"published_at", "p"},
          {"epoch", 4},
          {"not_after", "n"},
          {"roles", {{"zentora", {{"backends", {{"sev-snp-cvm", {{"active", {{{"golden_version", "g-1"}, {"mr_enclave", kMrenclave}, {"image_digest", kImage}, {"tls_key_policy", "key_ceremony"}}}}}}}}}}}}};
}

// What one run meets; each test row changes one piece.
struct World {
  json manifest = edge_manifest();
  std::string manifest_signature;  // empty: a good signature
  json ceremony = {{"schema", "quorvel-zentora-tls-ceremony/v1"}, {"key_id", "zentora-attestation-v1"}, {"published_at", "p"},
                   {"epoch", 1}, {"not_after", "n"}, {"hostnames", {"localhost"}}};
  std::string sums = kCode + "  zentora-edge\n";
  testing::SyntheticOptions quote;
  std::function<void(SgxBytes&)> alter_quote;
  std::string claimed_spki;  // empty: the served key's
  bool code_host_down = false;
  bool snp = false;  // an SEV-SNP edge instead of an SGX one
};

// The SEV-SNP edge: a test AMD chain, its launch digest in challenge-canonical form.
struct SnpEdge {
  testing::TestChain chain = testing::make_test_chain();
  SnpRoots roots = testing::roots_for_all(chain);
  std::string canonical;
  SnpEdge() {
    const auto report = parse_snp_report(testing::make_signed_report(chain.vcek_key));
    canonical = challenge_canonical_launch_digest(quorvel::codec::hex_encode(report->measurement));
  }
};
const SnpEdge& snp_edge() {
  static const SnpEdge e;
  return e;
}

Measurement edge_measurement(const World& w) {
  if (w.snp) return MeasurementLaunchDigest{snp_edge().canonical, kImage};
  return MeasurementMrenclave{kMrenclave};
}

World snp_world() {
  World w;
  w.snp = true;
  auto& row = w.manifest["regions"][0]["active"][0];
  row["quote_formats"] = {"snp_report"};
  row["measurement"] = {{"kind", "launch_digest"}, {"launch_digest", snp_edge().canonical}, {"image_digest", kImage}};
  return w;
}

struct RunResult {
  quorvel::Result<EdgeVerificationReport> report;
  std::filesystem::path floors;
};

const Edge& edge() {
  static const Edge e;
  return e;
}

// Release JSON names this origin; the GET seam sends it to the live server.
constexpr std::string_view kPlaceholderOrigin = "http://origin.invalid";

// The code host's and the maker's web site's answers for one world, under `prefix`.
void add_routes(json& routes, const World& w, const std::string& prefix) {
  const auto ok = [](const std::string& body) { return json{{"status", 200}, {"body_hex", hex_of(body)}}; };
  const std::string manifest_text = w.manifest.dump();
  const std::string ceremony_text = w.ceremony.dump();
  routes[prefix + "/.well-known/quorvel/zentora-tls-ceremony/manifest.json"] = ok(ceremony_text);
  routes[prefix + "/.well-known/quorvel/zentora-tls-ceremony/manifest.sig"] = ok(testing::signer().sign(ceremony_text));
  routes[prefix + "/Harnova-AI/quorvel-golden-digests/releases/download/epoch-76-engine-app-0.15.6/golden-digests.json"] =
      ok(golden_manifest().dump());
  routes[prefix + "/assets/zentora-edge-attest.json"] = ok(manifest_text);
  routes[prefix + "/assets/SHA256SUMS"] = ok(w.sums);
  if (w.snp) {
    const auto report = parse_snp_report(testing::make_signed_report(snp_edge().chain.vcek_key));
    const std::string url = kds_vcek_url("", SnpProduct::Milan, *report);
    routes[prefix + "/kds" + url] = json{{"status", 200}, {"body_hex", quorvel::codec::hex_encode(snp_edge().chain.vcek_der)}};
  }
  routes[prefix + "/.well-known/quorvel/zentora-attestation/global/manifest.json"] = ok(manifest_text);
  routes[prefix + "/.well-known/quorvel/zentora-attestation/global/manifest.sig"] =
      ok(w.manifest_signature.empty() ? testing::signer().sign(manifest_text) : w.manifest_signature);
  if (!w.code_host_down) {
    const std::string origin = std::string(kPlaceholderOrigin) + prefix;
    routes[prefix + "/repos/Harnova-AI/quorvel-zentora/releases/tags/v1.0.0"] =
        ok(json{{"tag_name", "v1.0.0"},
                {"html_url", origin + "/Harnova-AI/quorvel-zentora/releases/tag/v1.0.0"},
                {"assets", {{{"name", "zentora-edge-attest.json"}, {"browser_download_url", origin + "/assets/zentora-edge-attest.json"}},
                            {{"name", "SHA256SUMS"}, {"browser_download_url", origin + "/assets/SHA256SUMS"}}}}}
               .dump());
  }
}

// One run of `w` against the TLS edge and the site server (which serves `prefix`).
RunResult run(const World& w, const testing::HttpTestServer& site, const std::string& prefix) {
  // The quote, bound to the nonce and the edge's claims.
  EdgeIdentity identity{"1.0.0", kCode, edge_measurement(w), w.claimed_spki.empty() ? edge().spki_hex : w.claimed_spki,
                        kPolicy};
  const auto binding = *compute_challenge_binding(kNonce, identity);
  testing::SyntheticOptions quote_options = w.quote;
  quote_options.report_data = binding;
  auto dcap = testing::make_synthetic_dcap(quote_options);
  if (w.alter_quote) w.alter_quote(dcap.quote);
  std::string quote_b64 = quorvel::codec::base64_encode(dcap.quote);
  if (w.snp) {
    testing::ReportFields fields;
    fields.report_data = binding;
    quote_b64 = testing::base64(testing::make_signed_report(snp_edge().chain.vcek_key, fields));
  }
  const json reply = {{"schema_version", 1},
                      {"report_data_version", 1},
                      {"edge", {{"build_version", identity.build_version}, {"code_hash", kCode},
                                {"measurement", serialize_measurement(identity.measurement)},
                                {"tls_cert_spki_sha256", identity.tls_cert_spki_sha256}, {"policy_hash", kPolicy}}},
                      {"challenge_nonce_b64", quorvel::codec::base64url_encode(kNonce)},
                      {"quote_format", w.snp ? "snp_report" : "sgx_dcap_ecdsa"},
                      {"quote_b64", quote_b64}};
  const std::string reply_text = reply.dump();
  testing::TlsTestServer tls(testing::pem_of(edge().leaf) + testing::pem_of(edge().ca), testing::key_pem_of(edge().leaf_key),
                             [reply_text](const std::string& request) {
                               const std::string body = request.starts_with("POST /v1/attestation/challenge") ? reply_text : "ok";
                               return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                             });
  const std::string live = site.origin() + prefix;

  VerifyOptions o = zentora_verify_defaults();
  o.endpoint = "https://localhost:" + std::to_string(tls.port()) + "/";
  o.golden.code_host_origin = live;
  o.golden.hosted_manifest_url = live + "/.well-known/quorvel/golden/manifest.json";
  o.edge_manifest_url = live + "/.well-known/quorvel/zentora-attestation/global/manifest.json";
  o.ceremony.url = live + "/.well-known/quorvel/zentora-tls-ceremony/manifest.json";

  VerifyEnvironment env;
  env.manifest.pinned_key_hex = testing::signer().public_hex;
  env.manifest.now = [] { return kNow; };
  const std::string placeholder = std::string(kPlaceholderOrigin) + prefix;
  env.manifest.http = [placeholder, live](const HttpGetRequest& request) {
    HttpGetRequest r = request;
    if (r.url.starts_with(placeholder)) r.url = live + r.url.substr(placeholder.size());
    return curl_http_get(r);
  };
  const std::string ca_pem = testing::pem_of(edge().ca);
  env.post = [ca_pem](const HttpPostRequest& request) {
    HttpPostRequest r = request;
    r.ca_pem = ca_pem;
    return curl_http_post(r);
  };
  env.probe.roots_pem = ca_pem;
  env.nonce = [] { return kNonce; };
  const SgxCollateral collateral = dcap.collateral;
  env.sgx_collateral = [collateral](std::span<const std::uint8_t>) { return quorvel::Result<SgxCollateral>(collateral); };
  env.sgx = SgxVerifyContext{dcap.root_pem, [] { return kNow; }};
  env.kds.origin = live + "/kds";
  env.kds.cache_dir.reset();
  env.kds.sleep = [](std::chrono::seconds) {};
  env.snp = SnpVerifyContext{&snp_edge().roots, [] { return kNow; }};
  env.code_host.api_origin = live;
  env.code_host.web_origin = live;
  const auto floors = std::filesystem::temp_directory_path() /
                      ("verify-floors-" + std::to_string(::getpid()) + (prefix.empty() ? "-0" : "-" + prefix.substr(1)));
  env.env = [floors](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR") return floors.string();
    return std::nullopt;
  };
  return RunResult{verify_zentora_endpoint(o, env), floors};
}

RunResult run_one(const World& w) {
  json routes = json::object();
  add_routes(routes, w, "/only");
  testing::HttpTestServer site(routes);
  return run(w, site, "/only");
}

TEST(EndpointRun, PassesWithEveryFieldFilled) {
  auto result = run_one(World{});
  ASSERT_TRUE(result.report.ok()) << result.report.error_message();
  const auto& r = *result.report;
  EXPECT_FALSE(r.endpoint.ends_with("/"));
  EXPECT_EQ(r.hostname, "localhost");
  EXPECT_EQ(r.quote_format, "sgx_dcap_ecdsa");
  EXPECT_EQ(r.build_version, "1.0.0");
  EXPECT_EQ(r.measurement.dump(), R"({"kind":"mrenclave","value":")" + kMrenclave + R"("})");
  EXPECT_EQ(r.golden_version, "g-1");
  EXPECT_EQ(r.golden_trust_source, "github");
  EXPECT_EQ(r.session_bind_mode, "spki");
  EXPECT_EQ(r.peer_spki_sha256, r.tls_cert_spki_sha256);
  EXPECT_EQ(r.manifest_epoch, 7U);
  EXPECT_EQ(r.manifest_key_id, "github:quorvel-zentora:v1.0.0");
  EXPECT_EQ(r.trust_source, "github");
  EXPECT_TRUE(r.release_url.ends_with("/Harnova-AI/quorvel-zentora/releases/tag/v1.0.0"));
  EXPECT_EQ(r.hardware.dump(), R"({"kind":"sgx_dcap_ecdsa","mrenclave":")" + kMrenclave + R"(","mrsigner":")" +
                                   std::string(64, '2') + R"(","report_data":")" + r.hardware["report_data"].get<std::string>() +
                                   R"(","isv_prod_id":7,"isv_svn":3,"debug":false,"tcb_status":"UpToDate"})");
  EXPECT_EQ(r.verified_at_unix, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(*read_epoch_floor(result.floors / "zentora-edge.epoch"), 7U);
  EXPECT_EQ(*read_epoch_floor(result.floors / "golden-digests.epoch"), 4U);
  std::filesystem::remove_all(result.floors);
}

TEST(EndpointRun, SevSnpEdgePasses) {
  auto result = run_one(snp_world());
  ASSERT_TRUE(result.report.ok()) << result.report.error_message();
  EXPECT_EQ(result.report->quote_format, "snp_report");
  EXPECT_EQ(result.report->hardware["kind"], "snp_report");
  EXPECT_EQ(result.report->hardware["product"], "Milan");
  EXPECT_EQ(result.report->hardware["challenge_canonical_launch_digest"], snp_edge().canonical);
  std::filesystem::remove_all(result.floors);
}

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
         w.ceremony["active"] = {{{"ceremony_id", "c"}, {"spki_sha256", std::string(64, 'b')}, {"golden_version", "g-1"}, {"published_at", "p"}}};
         w.ceremony["hostnames"] = {"elsewhere.example"};
       }, "policy: hostname localhost not on TLS ceremony allowlist"},
  };
  // One site server answers every case under its own path prefix.
  std::vector<World> worlds;
  json routes = json::object();
  for (const auto& c : cases) {
    worlds.emplace_back();
    c.change(worlds.back());
    add_routes(routes, worlds.back(), "/case" + std::to_string(worlds.size()));
  }
  testing::HttpTestServer site(routes);
  std::size_t i = 0;
  for (const auto& c : cases) {
    const World& w = worlds[i++];
    auto result = run(w, site, "/case" + std::to_string(i));
    ASSERT_FALSE(result.report.ok()) << c.name;
    EXPECT_TRUE(result.report.error_message().starts_with(c.expected)) << c.name << ": " << result.report.error_message();
    // A failed run never raises a floor.
    EXPECT_FALSE(std::filesystem::exists(result.floors / "zentora-edge.epoch")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(result.floors / "golden-digests.epoch")) << c.name;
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

TEST(EndpointRun, BadEndpoints) {
  VerifyOptions o = zentora_verify_defaults();
  o.endpoint = "not a url";
  EXPECT_TRUE(verify_zentora_endpoint(o).error_message().starts_with("http: bad url: "));
  o.endpoint = "file:///tmp/x";
  EXPECT_EQ(verify_zentora_endpoint(o).error_message(), "http: endpoint missing host");
}

}  // namespace
}  // namespace zentora_attest

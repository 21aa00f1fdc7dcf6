// The world of a whole endpoint verification run; see verify_world.hpp.
#include "verify_world.hpp"

#include <openssl/x509.h>

#include <unistd.h>

#include "quorvel/codec.hpp"
#include "sgx_test_pki.hpp"
#include "test_certs.hpp"
#include "test_pki.hpp"
#include "test_signer.hpp"
#include "tls_test_server.hpp"

namespace zentora_attest::testing {
namespace {

using nlohmann::json;

// Release JSON names this origin; the GET seam sends it to the live server.
constexpr std::string_view kPlaceholderOrigin = "http://origin.invalid";

// Route bodies are held as hex so that JSON can carry binary ones, such as the DER certificate for
// the SNP edge.
std::string hex_of(const std::string& text) { return quorvel::codec::hex_encode(quorvel::codec::as_bytes(text)); }

// The edge's certificate is issued for localhost, the host name run() connects to. spki_hex is the
// honest value for the key claim.
struct Edge : ServerPki {
  std::string spki_hex;
  Edge() : ServerPki("Edge Test Root", "edge", {"localhost"}, {}) { spki_hex = *spki_sha256_hex(der_of(leaf)); }
};

// Built once per process, so every world shares one edge key and certificate.
const Edge& edge() {
  static const Edge e;
  return e;
}

const Nonce kNonce = [] {
  Nonce n{};
  n.fill(0x5A);
  return n;
}();

// The SEV-SNP edge: a test AMD chain, its launch digest in challenge-canonical form.
struct SnpEdge {
  // Must stay above roots, which is initialised from it.
  TestChain chain = make_test_chain();
  SnpRoots roots = roots_for_all(chain);
  std::string canonical;
  SnpEdge() {
    const auto report = parse_snp_report(make_signed_report(chain.vcek_key));
    canonical = challenge_canonical_launch_digest(quorvel::codec::hex_encode(report->measurement));
  }
};

// env.snp keeps a pointer to the roots in this object, so it has to outlive the run.
const SnpEdge& snp_edge() {
  static const SnpEdge e;
  return e;
}

Measurement edge_measurement(const World& w) {
  if (w.snp) return MeasurementLaunchDigest{snp_edge().canonical, kImage};
  return MeasurementMrenclave{kMrenclave};
}

}  // namespace

// Matches what run() claims for a default SGX world. A change to one side alone takes the edge off
// the allowlist.
json release_row() {
  return {{"build_version", "1.0.0"},  {"code_hash", kCode},        {"quote_formats", {"sgx_dcap_ecdsa"}},
          {"golden_version", "g-1"},   {"policy_hash", kPolicy},
          {"measurement", {{"kind", "mrenclave"}, {"value", kMrenclave}}}};
}

json edge_manifest(std::uint64_t epoch) {
  return {{"schema", "quorvel-zentora-edge-manifest/v1"},
          {"key_id", "zentora-attestation-v1"},
          {"published_at", "2025-05-01T00:00:00Z"},
          {"epoch", epoch},
          {"not_after", "2026-07-01T00:00:00Z"},
          {"policy", {{"reject_debug", true}, {"max_quote_age_ms", 60000}}},
          {"regions", {{{"region", "eu"}, {"hostnames", {"localhost"}}, {"active", {release_row()}}}}}};
}

// Uses the same golden_version, g-1, as release_row(), and lists both the enclave and the image
// value, so one manifest serves SGX and SNP worlds.
json golden_manifest() {
  return {{"schema", "quorvel-golden-digests-manifest/v1"},
          {"key_id", "golden-digests-v1"},
          {"published_at", "p"},
          {"epoch", 4},
          {"not_after", "n"},
          {"roles", {{"zentora", {{"backends", {{"sev-snp-cvm", {{"active", {{{"golden_version", "g-1"}, {"mr_enclave", kMrenclave}, {"image_digest", kImage}, {"tls_key_policy", "key_ceremony"}}}}}}}}}}}}};
}

std::string snp_canonical_digest() { return snp_edge().canonical; }

// Setting snp makes run() send an SNP report. The manifest row must change with it, or the
// measurement would not be on the allowlist.
World snp_world() {
  World w;
  w.snp = true;
  auto& row = w.manifest["regions"][0]["active"][0];
  row["quote_formats"] = {"snp_report"};
  row["measurement"] = {{"kind", "launch_digest"}, {"launch_digest", snp_edge().canonical}, {"image_digest", kImage}};
  return w;
}

// The code host's and the maker's web site's answers for one world, under `prefix`.
void add_routes(json& routes, const World& w, const std::string& prefix) {
  const auto ok = [](const std::string& body) { return json{{"status", 200}, {"body_hex", hex_of(body)}}; };
  // Serialised once, so the signature covers exactly the bytes that are served.
  const std::string manifest_text = w.manifest.dump();
  const std::string ceremony_text = w.ceremony.dump();
  routes[prefix + "/.well-known/quorvel/zentora-tls-ceremony/manifest.json"] = ok(ceremony_text);
  routes[prefix + "/.well-known/quorvel/zentora-tls-ceremony/manifest.sig"] = ok(signer().sign(ceremony_text));
  routes[prefix + "/Harnova-AI/quorvel-golden-digests/releases/download/epoch-76-engine-app-0.15.6/golden-digests.json"] =
      ok(golden_manifest().dump());
  routes[prefix + "/assets/zentora-edge-attest.json"] = ok(manifest_text);
  routes[prefix + "/assets/SHA256SUMS"] = ok(w.sums);
  if (w.snp) {
    const auto report = parse_snp_report(make_signed_report(snp_edge().chain.vcek_key));
    // The path is derived from the report's own fields, so it has to be the one the verifier will
    // work out from the report run() sends. The empty origin leaves just the path, which goes
    // under /kds.
    const std::string url = kds_vcek_url("", SnpProduct::Milan, *report);
    routes[prefix + "/kds" + url] = json{{"status", 200}, {"body_hex", quorvel::codec::hex_encode(snp_edge().chain.vcek_der)}};
  }
  routes[prefix + "/.well-known/quorvel/zentora-attestation/global/manifest.json"] = ok(manifest_text);
  routes[prefix + "/.well-known/quorvel/zentora-attestation/global/manifest.sig"] =
      ok(w.manifest_signature.empty() ? signer().sign(manifest_text) : w.manifest_signature);
  // Only the tag lookup disappears when the code host is down. The hosted manifest above stays
  // available as the fallback.
  if (!w.code_host_down) {
    const std::string origin = std::string(kPlaceholderOrigin) + prefix;
    routes[prefix + "/repos/Harnova-AI/quorvel-zentora/releases/tags/v1.0.0"] =
        ok(json{{"tag_name", "v1.0.0"},
                {"html_url", origin + "/Harnova-AI/quorvel-zentora/releases/tag/v1.0.0"},
                {"assets", {{{"name", "zentora-edge-attest.json"}, {"browser_download_url", origin + "/assets/zentora-edge-attest.json"}},
                            {{"name", "SHA256SUMS"}, {"browser_download_url", origin + "/assets/SHA256SUMS"}}}}}
               .dump());
  }
  // Added last, so a world's extra route replaces a standard one on the same path.
  for (const auto& [path, answer] : w.extra_routes.items()) routes[prefix + path] = answer;
}

// One run of `w` against the TLS edge and the site server (which serves `prefix`).
RunResult run(const World& w, const HttpTestServer& site, const std::string& prefix) {
  // The quote, bound to the nonce and the edge's claims.
  EdgeIdentity identity{w.build_version, kCode, edge_measurement(w), w.claimed_spki.empty() ? edge().spki_hex : w.claimed_spki,
                        kPolicy};
  // The binding covers the claims as sent, even false ones. A wrong claimed_spki therefore passes
  // the binding check and is caught later by policy.
  const auto binding = *compute_challenge_binding(kNonce, identity);
  SyntheticOptions quote_options = w.quote;
  quote_options.report_data = binding;
  auto dcap = make_synthetic_dcap(quote_options);
  // Applied after signing, so the change breaks the signature or the binding.
  if (w.alter_quote) w.alter_quote(dcap.quote);
  std::string quote_b64 = quorvel::codec::base64_encode(dcap.quote);
  // Replaces the SGX quote with an SNP report over the same binding. The SGX root and collateral
  // made above still fill the environment.
  if (w.snp) {
    ReportFields fields;
    fields.report_data = binding;
    quote_b64 = base64(make_signed_report(snp_edge().chain.vcek_key, fields));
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
  // Presents the leaf followed by its CA. Only the challenge POST gets the attestation reply, and
  // other requests get a plain ok. The server lives until run() returns.
  TlsTestServer tls(pem_of(edge().leaf) + pem_of(edge().ca), key_pem_of(edge().leaf_key),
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
  env.manifest.pinned_key_hex = signer().public_hex;
  env.manifest.now = [] { return kNow; };
  const std::string placeholder = std::string(kPlaceholderOrigin) + prefix;
  env.manifest.http = [placeholder, live](const HttpGetRequest& request) {
    HttpGetRequest r = request;
    if (r.url.starts_with(placeholder)) r.url = live + r.url.substr(placeholder.size());
    return curl_http_get(r);
  };
  // The test root is in no system trust store, so both the POST and the TLS probe must be given
  // it.
  const std::string ca_pem = pem_of(edge().ca);
  env.post = [ca_pem](const HttpPostRequest& request) {
    HttpPostRequest r = request;
    r.ca_pem = ca_pem;
    return curl_http_post(r);
  };
  env.probe.roots_pem = ca_pem;
  env.nonce = [] { return kNonce; };
  const SgxCollateral collateral = dcap.collateral;
  // Answers with the collateral made together with this quote, whatever bytes are passed in.
  env.sgx_collateral = [collateral](std::span<const std::uint8_t>) { return quorvel::Result<SgxCollateral>(collateral); };
  env.sgx = SgxVerifyContext{dcap.root_pem, [] { return kNow; }};
  env.kds.origin = live + "/kds";
  // Without a cache folder, no certificate kept from another run can stand in for the one served
  // here. The empty sleep keeps retries from slowing the test.
  env.kds.cache_dir.reset();
  env.kds.sleep = [](std::chrono::seconds) {};
  env.snp = SnpVerifyContext{&snp_edge().roots, [] { return kNow; }};
  env.code_host.api_origin = live;
  env.code_host.web_origin = live;
  // Process id and prefix keep runs apart: process 1234 with /case3 uses verify-floors-1234-case3.
  const auto floors = std::filesystem::temp_directory_path() /
                      ("verify-floors-" + std::to_string(::getpid()) + (prefix.empty() ? "-0" : "-" + prefix.substr(1)));
  // Every other variable reads as unset, so settings on the developer's machine cannot change the
  // result.
  env.env = [floors](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR") return floors.string();
    return std::nullopt;
  };
  // Runs last so that a test can wrap or replace what was set above, as the time limit test does
  // with the HTTP function.
  if (w.adjust) w.adjust(env);
  // The floor folder is returned so the caller can inspect it and then delete it.
  return RunResult{verify_zentora_endpoint(o, env), floors};
}

RunResult run_one(const World& w) {
  json routes = json::object();
  add_routes(routes, w, "/only");
  HttpTestServer site(routes);
  return run(w, site, "/only");
}

}  // namespace zentora_attest::testing

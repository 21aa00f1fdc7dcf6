// One whole endpoint verification run against local peers: a TLS edge (test CA) answering
// "/healthz" and the challenge with a synthetic SGX DCAP quote (or an SEV-SNP report) bound to
// the nonce, and an HTTP server standing in for the code host and the maker's web site
// (manifests signed with a test key). A `World` says what the run meets; tests change one piece.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "http_test_server.hpp"
#include "sgx_test_pki.hpp"
#include "zentora_attest/verify.hpp"

namespace zentora_attest::testing {

inline const std::string kCode(64, 'c');
inline const std::string kPolicy(64, 'a');
inline const std::string kMrenclave(64, '1');  // the synthetic enclave's MRENCLAVE
inline const std::string kImage(64, 'e');      // the SEV-SNP edge's image digest
inline constexpr std::int64_t kNow = kSyntheticNow;

nlohmann::json release_row();
nlohmann::json edge_manifest(std::uint64_t epoch = 7);
nlohmann::json golden_manifest();

// What one run meets; each test row changes one piece.
struct World {
  nlohmann::json manifest = edge_manifest();
  std::string manifest_signature;  // empty: a good signature
  nlohmann::json ceremony = {{"schema", "quorvel-zentora-tls-ceremony/v1"}, {"key_id", "zentora-attestation-v1"}, {"published_at", "p"},
                   {"epoch", 1}, {"not_after", "n"}, {"hostnames", {"localhost"}}};
  std::string sums = kCode + "  zentora-edge\n";
  testing::SyntheticOptions quote;
  std::function<void(SgxBytes&)> alter_quote;
  std::string claimed_spki;  // empty: the served key's
  bool code_host_down = false;
  bool snp = false;  // an SEV-SNP edge instead of an SGX one
  std::string build_version = "1.0.0";  // what the edge claims to run
  nlohmann::json extra_routes = nlohmann::json::object();  // more answers of the site, below the prefix
  std::function<void(VerifyEnvironment&)> adjust;  // last changes to the run's environment
};

World snp_world();
std::string snp_canonical_digest();

struct RunResult {
  quorvel::Result<EdgeVerificationReport> report;
  std::filesystem::path floors;
};

// The site's answers for `w` under `prefix` (added to `routes`).
void add_routes(nlohmann::json& routes, const World& w, const std::string& prefix);
// One run of `w` against a fresh TLS edge and `site` (which serves `prefix`).
RunResult run(const World& w, const HttpTestServer& site, const std::string& prefix);
// One run of `w` with a site of its own.
RunResult run_one(const World& w);

}  // namespace zentora_attest::testing

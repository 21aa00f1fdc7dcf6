// One verification run of the attested API endpoint (the "edge"), in this order: TLS key probe,
// fresh 32-byte nonce and challenge, release provenance (local files, the code-host release with
// attempts over tag forms, or the maker-hosted signed manifest), then the edge policy check:
// rollback floor, challenge answer and REPORT_DATA binding, session key binding, allow-list,
// golden digests, TLS key ceremony, SHA256SUMS, hardware quote (SGX DCAP or SEV-SNP), and only
// when everything passed the epoch floors are raised.
//
// Errors are AttestError display texts. Blocking (network, disk); run it on a blocking worker.
// Runs share only the floor files.
//
// A run ends within its time limit (VerifyEnvironment::time_limit): every request and wait is
// cut to what is left of it, and a request that would start later fails at once as a transport
// failure whose client text is "verification did not finish within {n} s" (so the run ends with,
// e.g., "http: GET {url}: verification did not finish within 90 s"). Each release tag is looked
// up once per run, and the edge's build_version is used as a tag only in a version form: any
// other claim fails (kind policy) "edge build_version {quoted} is not a version such as 1.4.2;
// it was not looked up on the code host".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"
#include "zentora_attest/allowlists.hpp"
#include "zentora_attest/challenge.hpp"
#include "zentora_attest/kds.hpp"
#include "zentora_attest/provenance.hpp"
#include "zentora_attest/sgx.hpp"
#include "zentora_attest/tls_probe.hpp"

namespace zentora_attest {

inline constexpr std::string_view kDefaultEdgeEndpoint = "https://zentora.quorvel.ai";

struct VerifyOptions {
  std::string endpoint = std::string(kDefaultEdgeEndpoint);
  std::string release_owner = "Harnova-AI";
  std::string release_repo = "quorvel-zentora";
  GoldenOptions golden = golden_options_defaults();
  std::optional<std::string> hostname_override;
  std::optional<std::string> edge_manifest_url;
  std::optional<std::string> local_manifest_path;
  std::optional<std::string> local_signature_path;
  std::optional<std::string> release_tag;
  CeremonySource ceremony;
  bool skip_session_spki_bind = false;
  bool prefer_manifest = false;
  bool allow_latest_release = false;
  bool require_golden_digests = true;
  bool require_tls_ceremony = true;
};

VerifyOptions zentora_verify_defaults();
std::string default_edge_manifest_url();

// The whole run's limit, connections, challenge, manifests and collateral included.
inline constexpr std::chrono::seconds kVerificationTimeLimit{90};
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Everything a run reaches outside itself; tests replace pieces of it.
struct VerifyEnvironment {
  ManifestContext manifest;  // pinned key, clock, GET
  HttpPost post;             // the challenge POST (empty: curl with the compiled-in roots)
  TlsProbeOptions probe;     // roots and time limits of the TLS probe
  std::function<Nonce()> nonce;  // empty: the system's CSPRNG
  SgxCollateralSource sgx_collateral;  // empty: Intel's provisioning service
  SgxVerifyContext sgx;
  KdsOptions kds = kds_defaults();
  SnpVerifyContext snp;
  EnvLookup env = process_env;  // epoch floor folder
  CodeHost code_host;
  SteadyClock clock;  // the run's time limit is measured on it; empty: std::chrono::steady_clock
  std::chrono::seconds time_limit = kVerificationTimeLimit;
};

struct ReleaseProvenance {
  VerifiedEdgeManifest manifest;
  std::string trust_source;  // "local", "github", "quorvel_fallback"
  std::string release_url;
  std::string fallback_notice;
  std::optional<std::vector<std::string>> release_sums;
};

struct EdgeVerificationReport {
  std::string endpoint;
  std::string hostname;
  std::string quote_format;
  std::string build_version;
  std::string code_hash;
  nlohmann::ordered_json measurement;
  std::optional<std::string> golden_version;
  std::optional<std::string> golden_trust_source;
  std::optional<std::string> policy_hash;
  std::string tls_cert_spki_sha256;
  std::string peer_spki_sha256;
  std::string session_bind_mode;
  std::uint64_t manifest_epoch = 0;
  std::string manifest_key_id;
  std::string trust_source;
  std::string release_url;
  std::string fallback_notice;
  nlohmann::ordered_json hardware;
  std::uint64_t verified_at_unix = 0;
};

quorvel::Result<EdgeVerificationReport> verify_zentora_endpoint(const VerifyOptions& options,
                                                                const VerifyEnvironment& env = {});

std::optional<std::string> normalize_release_tag(std::string_view tag);
quorvel::Result<ReleaseProvenance> verify_edge_release_provenance(const VerifyOptions& options,
                                                                  const VerifyEnvironment& env = {});
quorvel::Result<ReleaseProvenance> fetch_signed_edge_manifest(const VerifyOptions& options, const std::string& release_url,
                                                              const std::optional<std::string>& notice,
                                                              const VerifyEnvironment& env = {});

bool hostname_in_list(const std::vector<std::string>& list, std::string_view host);

struct GoldenCheck {
  std::string trust_source;
  std::optional<std::string> golden_version;
  const EdgeRelease* release = nullptr;
  std::uint64_t epoch = 0;  // the golden manifest's epoch, raised as a floor once the run passed
};
quorvel::Result<GoldenCheck> check_golden_digests(const std::vector<const EdgeRelease*>& rows,
                                                  const Measurement& measurement, const GoldenOptions& options,
                                                  const VerifyEnvironment& env = {});

quorvel::Result<EdgeVerificationReport> check_edge_policy(const ChallengeExchange& exchange,
                                                          const ReleaseProvenance& provenance, const PeerKeyHashes& peer,
                                                          const std::string& policy_host, const VerifyOptions& options,
                                                          const VerifyEnvironment& env = {});

}  // namespace zentora_attest

// The allow-lists an endpoint verification run consults after the challenge: the edge
// manifest's host lookup, the TLS key-ceremony manifest and its row lookup, and the golden
// digests manifest with its loading sources, row lookup and measurement match.
//
// Errors are AttestError display texts ("policy: ...", "manifest: ...", "http: ...", "io: ").
// Lookups are pure apart from the clock in `ManifestContext`; loaders block on the network or
// the disk. Any thread; nothing is cached between runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"
#include "zentora_attest/manifest.hpp"
#include "zentora_attest/records.hpp"

namespace zentora_attest {

// The maker's web site and the code host (settings).
inline constexpr std::string_view kMakerSiteOrigin = "https://quorvel.ai";
inline constexpr std::string_view kCodeHostOrigin = "https://github.com";
inline constexpr std::string_view kCodeHostApiOrigin = "https://api.github.com";

// Time and size limits of every allow-list download (the blocking client has no read limit).
inline constexpr long kAllowlistTimeoutSeconds = 60;
inline constexpr std::size_t kAllowlistMaxBytes = 16 * 1024 * 1024;

// One GET with the limits above; a status of 400 and above is "{url}: status code {n}" (kind
// http, no other prefix); any other status is success.
quorvel::Result<std::string> http_get_bytes(const std::string& url, const HttpGet& http = {});

// ---- Edge manifest host lookup ----

// The rows of the host's region (first region listing it, ASCII case ignored) that vouch for the
// edge's claims, active rows first. "policy: hostname {} not in manifest", "policy: edge
// measurement/build/code_hash/policy_hash not on allowlist for this hostname", or the timestamp
// error of a matching row's retired_at.
quorvel::Result<std::vector<const EdgeRelease*>> lookup_edge_manifest_host(
    const ZentoraEdgeManifest& manifest, std::string_view host, std::string_view build_version,
    std::string_view code_hash, const Measurement& measurement, QuoteFormat quote_format,
    const std::optional<std::string>& policy_hash, const ManifestContext& ctx = {});

// ---- TLS key ceremony ----

struct CeremonySource {
  std::optional<std::string> manifest_path;
  std::optional<std::string> signature_path;
  std::optional<std::string> url;  // none: the maker's web site
};

std::string default_ceremony_manifest_url();

// Local files when both paths are set, else the hosted manifest and its signature
// ("manifest.json" replaced everywhere by "manifest.sig" when the URL ends with it, else ".sig").
quorvel::Result<CeremonyManifest> fetch_ceremony_manifest(const CeremonySource& source, const ManifestContext& ctx = {});
quorvel::Result<CeremonyManifest> load_local_ceremony_files(const std::string& manifest_path,
                                                            const std::string& signature_path,
                                                            const ManifestContext& ctx = {});

// The active row for the key (trimmed, ASCII case ignored), else a retired one still inside the
// grace period (or without retired_at); none otherwise. Never fails.
const CeremonyRelease* find_ceremony_release(const CeremonyManifest& manifest, std::string_view spki_sha256,
                                             const ManifestContext& ctx = {});

// ---- Golden digests ----

struct GoldenOptions {
  std::string github_owner = "Harnova-AI";
  std::string github_repo = "quorvel-golden-digests";
  std::optional<std::string> github_tag;  // none or blank: kDefaultGoldenTag
  std::optional<std::string> hosted_manifest_url;
  std::optional<std::string> local_manifest_path;
  std::optional<std::string> local_signature_path;
  bool prefer_hosted = false;
  std::string code_host_origin = std::string(kCodeHostOrigin);  // tests point this at a local server
};

inline constexpr std::string_view kDefaultGoldenTag = "epoch-76-engine-app-0.15.6";
std::string default_golden_manifest_url();
GoldenOptions golden_options_defaults();

struct LoadedGoldenManifest {
  GoldenDigestsManifest manifest;
  std::string trust_source;  // "local", "github", "quorvel_fallback", "quorvel_fallback (GitHub error: {})"
};

quorvel::Result<LoadedGoldenManifest> load_golden_digests_manifest(const GoldenOptions& options,
                                                                   const ManifestContext& ctx = {});
quorvel::Result<LoadedGoldenManifest> fetch_golden_manifest_release(const GoldenOptions& options,
                                                                    const ManifestContext& ctx = {});
quorvel::Result<LoadedGoldenManifest> fetch_golden_manifest_hosted(const std::string& url, const ManifestContext& ctx = {});
quorvel::Result<LoadedGoldenManifest> load_local_golden_manifest_files(const std::string& manifest_path,
                                                                       const std::string& signature_path,
                                                                       const ManifestContext& ctx = {});

// "policy: unknown golden role {}", "policy: golden role {} missing",
// "policy: golden backend {} missing for {}", "policy: golden_version {} not on allowlist for {}/{}".
quorvel::Result<const GoldenRelease*> lookup_golden_row(const GoldenRoles& roles, std::string_view role,
                                                        std::string_view backend, std::string_view golden_version);

// mrenclave: the row's mr_enclave; launch_digest: the row's image_digest (ASCII case ignored).
bool golden_row_matches_measurement(const GoldenRelease& row, const Measurement& measurement);

}  // namespace zentora_attest

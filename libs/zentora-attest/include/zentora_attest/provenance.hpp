// Code-host release provenance: the edge manifest as a release asset ("zentora-edge-attest.json",
// checked but not signature-verified), the release's SHA256SUMS, the code-hash cross-check, and
// the refusal of the mutable "releases/latest".
//
// Errors are AttestError display texts (http, manifest, policy). Blocking; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"
#include "zentora_attest/allowlists.hpp"
#include "zentora_attest/manifest.hpp"

namespace zentora_attest {

inline constexpr std::string_view kDefaultReleaseTag = "v0.11.1";
inline constexpr std::string_view kEdgeManifestAsset = "zentora-edge-attest.json";

// Where the code host is (tests point both at a local server) and the manifest context
// (clock, HTTP seam) used for the asset's content checks.
struct CodeHost {
  std::string web_origin = std::string(kCodeHostOrigin);
  std::string api_origin = std::string(kCodeHostApiOrigin);
};

struct GhReleaseProvenance {
  VerifiedEdgeManifest verified;  // key_id "github:{repo}:{tag_name}"
  std::string release_url;
  std::string tag_name;
  std::optional<std::vector<std::string>> sha256sums;
};

// One GET with "Accept: application/vnd.github+json, application/octet-stream, */*" and
// "User-Agent: quorvel-zentora-attest", time- and size-limited.
quorvel::Result<std::string> github_get(const std::string& url, const ManifestContext& ctx = {});

// A release tag goes into the code host's URLs unescaped, so only a version form is looked up:
// an optional "v", a digit, then letters, digits, ".", "-", "+" or "_" (no empty dot part), at
// most kMaxReleaseTagLength characters after the "v". Anything else ("../", "?", "#", "/",
// "%", spaces, control characters) is refused before any request.
inline constexpr std::size_t kMaxReleaseTagLength = 64;
bool is_release_version_tag(std::string_view tag);

// Trimmed; absent or blank: kDefaultReleaseTag; "latest" only with `allow_latest`. Errors
// (policy): "releases/latest is refused (RB-04); pass --github-tag vX.Y.Z", and "release tag
// {quoted} is not a version such as v1.4.2; it was not looked up on the code host".
quorvel::Result<std::string> resolve_github_release_tag(const std::optional<std::string>& tag, bool allow_latest);
std::string github_release_api_url(const CodeHost& host, std::string_view owner, std::string_view repo,
                                   const std::optional<std::string>& tag);
quorvel::Result<GhReleaseProvenance> fetch_github_release(const CodeHost& host, std::string_view owner,
                                                          std::string_view repo, const std::optional<std::string>& tag,
                                                          bool allow_latest, const ManifestContext& ctx = {});

quorvel::Result<std::vector<std::string>> parse_sha256sums(std::string_view text);
quorvel::Status check_code_hash_listed(std::string_view code_hash, const std::optional<std::vector<std::string>>& sums);
quorvel::Status check_code_hash_in_release_sums(const CodeHost& host, std::string_view code_hash,
                                                std::string_view build_version, std::string_view owner,
                                                std::string_view repo,
                                                const std::optional<std::vector<std::string>>& sums,
                                                const ManifestContext& ctx = {});

quorvel::Status refuse_latest_release_url(std::string_view url);
std::string github_release_fallback_notice(const CodeHost& host, std::string_view owner, std::string_view repo,
                                           const std::optional<std::string>& releases_page);

}  // namespace zentora_attest

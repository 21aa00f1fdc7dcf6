// The verifier's attestation records and their JSON readers.
//
// Each reader takes a whole document (response or file body) and returns the record or the
// JSON reader's error "{message} at line {l} column {c}" (callers add their own prefix such as
// "json: "). Reading rules shared by all records: exactly one JSON value, white space may follow
// ("trailing characters" otherwise); nesting deeper than 127 levels fails ("recursion limit
// exceeded"); a record is a JSON object keyed by field name or an array of the field values in
// field order; unknown keys are skipped; "duplicate field `{}`", "missing field `{}`",
// "invalid length {}, expected {}" and "invalid type: {}, expected {}" as the fields demand;
// optional texts accept null. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace zentora_attest {

// ---- Measurement ----
struct MeasurementMrenclave {
  std::string value;
  bool operator==(const MeasurementMrenclave&) const = default;
};
struct MeasurementLaunchDigest {
  std::string launch_digest;
  std::string image_digest;
  bool operator==(const MeasurementLaunchDigest&) const = default;
};
using Measurement = std::variant<MeasurementMrenclave, MeasurementLaunchDigest>;

// {"kind": "mrenclave", "value": ...} or {"kind": "launch_digest", "launch_digest": ..., "image_digest": ...}.
nlohmann::ordered_json serialize_measurement(const Measurement& measurement);

// ---- Challenge reply ----
enum class QuoteFormat { SgxDcapEcdsa, SgxReport, SnpReport };
std::string_view quote_format_name(QuoteFormat format);

struct EdgeIdentity {
  std::string build_version;
  std::string code_hash;
  Measurement measurement;
  std::string tls_cert_spki_sha256;
  std::optional<std::string> policy_hash;
};

struct AttestationChallengeResponse {
  std::uint32_t schema_version = 0;
  std::uint32_t report_data_version = 0;
  EdgeIdentity edge;
  std::string challenge_nonce_b64;
  QuoteFormat quote_format = QuoteFormat::SnpReport;
  std::string quote_b64;
};

quorvel::Result<AttestationChallengeResponse> read_attestation_challenge_response(std::string_view body);

// ---- Edge manifest ----
struct ManifestPolicy {
  bool reject_debug = true;
  std::uint64_t max_quote_age_ms = 0;
  bool require_session_spki_bind = true;
  bool require_runtime_policy_pin = true;
};

struct NextKey {
  std::string key_id;
  std::string public_key_hex;
  std::optional<std::string> not_before;
};

struct EdgeRelease {
  std::string build_version;
  std::string code_hash;
  std::vector<std::string> quote_formats;
  std::optional<std::string> golden_version;
  std::optional<std::string> policy_hash;
  Measurement measurement;
  std::optional<std::string> notes;
  std::optional<std::string> retired_at;
};

struct ManifestRegion {
  std::string region;
  std::vector<std::string> hostnames;
  std::vector<EdgeRelease> active;
  std::vector<EdgeRelease> retired;
};

struct ZentoraEdgeManifest {
  std::string schema;
  std::string key_id;
  std::string published_at;
  std::uint64_t epoch = 0;
  std::string not_after;
  std::uint64_t retired_grace_period_days = 30;
  std::optional<std::string> manifest_url;
  ManifestPolicy policy;
  std::vector<ManifestRegion> regions;
  std::optional<NextKey> next_key;
};

quorvel::Result<ZentoraEdgeManifest> read_zentora_edge_manifest(std::string_view body);

// ---- TLS key-ceremony manifest ----
struct CeremonyRelease {
  std::string ceremony_id;
  std::string spki_sha256;
  std::string golden_version;
  std::string published_at;
  std::optional<std::string> notes;
  std::optional<std::string> retired_at;
};

struct CeremonyManifest {
  std::string schema;
  std::string key_id;
  std::string published_at;
  std::uint64_t epoch = 0;
  std::string not_after;
  std::uint64_t retired_grace_period_days = 0;
  std::optional<std::string> manifest_url;
  std::vector<std::string> hostnames;
  std::vector<CeremonyRelease> active;
  std::vector<CeremonyRelease> retired;
};

quorvel::Result<CeremonyManifest> read_ceremony_manifest(std::string_view body);

// ---- Golden digests manifest ----
struct GoldenRelease {
  std::string golden_version;
  std::optional<std::string> tls_key_policy;
  std::optional<std::string> vehicle;
  std::optional<std::string> launch_digest;
  std::optional<std::string> image_digest;
  std::optional<std::string> rootfs_verity_sha256;
  std::optional<std::string> mr_enclave;
  std::optional<std::string> mr_signer;
  std::optional<std::string> notes;
  std::optional<std::string> retired_at;
};

struct GoldenBackend {
  std::vector<GoldenRelease> active;
  std::vector<GoldenRelease> retired;
};

struct GoldenRole {
  std::map<std::string, GoldenBackend> backends;  // by name, byte order; a repeated name: last wins
};

struct GoldenRoles {
  std::optional<GoldenRole> zentora;
  std::optional<GoldenRole> gateway;
  std::optional<GoldenRole> engine;
};

struct GoldenDigestsManifest {
  std::string schema;
  std::string key_id;
  std::string published_at;
  std::uint64_t epoch = 0;
  std::string not_after;
  std::uint64_t retired_grace_period_days = 0;
  std::optional<std::string> manifest_url;
  GoldenRoles roles;
};

quorvel::Result<GoldenDigestsManifest> read_golden_digests_manifest(std::string_view body);

// ---- Code-host release ----
struct GhAsset {
  std::string name;
  std::string browser_download_url;
};

struct GhRelease {
  std::string tag_name;
  std::string html_url;
  std::vector<GhAsset> assets;
};

quorvel::Result<GhRelease> read_github_release(std::string_view body);

}  // namespace zentora_attest

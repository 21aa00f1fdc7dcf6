// The two attestation commands of the host, as plain functions returning their verdict JSON.
//
// desktop_verify_snp_with_collateral: checks one SEV-SNP report against a caller-supplied VCEK
//   and AMD's built-in roots; answers an SnpCollateralResult.
// desktop_verify_zentora_attestation: verifies the attested API endpoint (TLS probe, challenge,
//   release provenance, allow-lists, golden digests, key ceremony, SHA256SUMS, hardware quote);
//   answers an EndpointAttestationResult.
//
// Both always return a verdict (ok false plus `error` on any failure) and never throw; they block
// (network, disk, waits) and must run on a blocking worker, never on the event loop or an async
// worker. Any thread may call them; calls share nothing in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zentora_attest/snp.hpp"
#include "zentora_attest/verify.hpp"

namespace quorvel::attestation {

using Json = nlohmann::ordered_json;

// ---- desktop_verify_snp_with_collateral ----

// The command's verdict; serialised with 8 keys in this order:
// ok, productName, launchMeasurementHex, reportDataHex, chipIdHex, policyDebug, guestSvn, error.
struct SnpCollateralResult {
  bool ok = false;
  std::string product_name;
  std::string launch_measurement_hex;
  std::string report_data_hex;
  std::string chip_id_hex;
  bool policy_debug = false;
  std::uint32_t guest_svn = 0;
  std::optional<std::string> error;  // null on success
};

Json to_json(const SnpCollateralResult& result);
SnpCollateralResult snp_collateral_failure(std::string error);

// The job: decode the VCEK text (standard base64, else base64url without padding after
// removing trailing '='; failure "vcek_der_b64: {}"), then verify_snp_with_collateral.
SnpCollateralResult run_snp_collateral_verification_blocking(std::string_view quote_b64, std::string_view vcek_der_b64,
                                                             bool reject_debug,
                                                             const zentora_attest::SnpVerifyContext& ctx = {});

// The command body: `reject_debug` absent means true. A job that ends without a result
// (it threw) becomes the failure record "verify task join: {}".
Json desktop_verify_snp_with_collateral(std::string_view quote_b64, std::string_view vcek_der_b64,
                                        std::optional<bool> reject_debug,
                                        const zentora_attest::SnpVerifyContext& ctx = {});

// ---- desktop_verify_zentora_attestation ----

// The attested API endpoint's default origin (a setting).
inline constexpr std::string_view kDefaultAttestedEndpoint = zentora_attest::kDefaultEdgeEndpoint;

// The command's verdict; serialised with its 20 keys in order (goldenVersion and
// goldenTrustSource left out when absent; measurement and hardware null when absent).
struct EndpointAttestationResult {
  bool ok = false;
  std::string endpoint;
  std::string hostname;
  std::string quote_format;
  std::string build_version;
  std::string code_hash;
  Json measurement = nullptr;
  std::optional<std::string> golden_version;
  std::optional<std::string> golden_trust_source;
  std::string tls_cert_spki_sha256;
  std::string peer_spki_sha256;
  std::string session_bind_mode;
  std::uint64_t manifest_epoch = 0;
  std::string manifest_key_id;
  std::string trust_source;
  std::string github_release_url;
  std::string trust_fallback_tip;
  Json hardware = nullptr;
  std::uint64_t verified_at_unix = 0;
  std::optional<std::string> error;
};

Json to_json(const EndpointAttestationResult& result);
EndpointAttestationResult endpoint_attestation_failure(std::string endpoint, std::string error);

// The endpoint argument unchanged when its trimmed text is not empty, else `fallback`.
std::string resolve_attested_endpoint(const std::optional<std::string>& endpoint,
                                      std::string_view fallback = kDefaultAttestedEndpoint);

// The job: `base` options (their endpoint is the default) with the resolved endpoint and the
// prefer-manifest flag, one verification run, the verdict (failure: the resolved endpoint and
// the error text).
EndpointAttestationResult run_zentora_attestation_blocking(
    const std::optional<std::string>& endpoint, bool prefer_quorvel_manifest,
    const zentora_attest::VerifyEnvironment& env = {},
    const zentora_attest::VerifyOptions& base = zentora_attest::zentora_verify_defaults());

// The command body; a job that throws becomes "verify task join: {}" with the default endpoint.
Json desktop_verify_zentora_attestation(
    const std::optional<std::string>& endpoint, std::optional<bool> prefer_quorvel_manifest,
    const zentora_attest::VerifyEnvironment& env = {},
    const zentora_attest::VerifyOptions& base = zentora_attest::zentora_verify_defaults());

}  // namespace quorvel::attestation

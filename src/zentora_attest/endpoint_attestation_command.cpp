#include <exception>

#include "zentora_attest/zentora_attest_commands.hpp"

namespace quorvel::attestation {

Json to_json(const EndpointAttestationResult& r) {
  Json out = Json::object();
  out["ok"] = r.ok;
  out["endpoint"] = r.endpoint;
  out["hostname"] = r.hostname;
  out["quoteFormat"] = r.quote_format;
  out["buildVersion"] = r.build_version;
  out["codeHash"] = r.code_hash;
  out["measurement"] = r.measurement;
  if (r.golden_version) out["goldenVersion"] = *r.golden_version;
  if (r.golden_trust_source) out["goldenTrustSource"] = *r.golden_trust_source;
  out["tlsCertSpkiSha256"] = r.tls_cert_spki_sha256;
  out["peerSpkiSha256"] = r.peer_spki_sha256;
  out["sessionBindMode"] = r.session_bind_mode;
  out["manifestEpoch"] = r.manifest_epoch;
  out["manifestKeyId"] = r.manifest_key_id;
  out["trustSource"] = r.trust_source;
  out["githubReleaseUrl"] = r.github_release_url;
  out["trustFallbackTip"] = r.trust_fallback_tip;
  out["hardware"] = r.hardware;
  out["verifiedAtUnix"] = r.verified_at_unix;
  out["error"] = r.error ? Json(*r.error) : Json(nullptr);
  return out;
}

EndpointAttestationResult endpoint_attestation_failure(std::string endpoint, std::string error) {
  EndpointAttestationResult result;
  result.endpoint = std::move(endpoint);
  result.error = std::move(error);
  return result;
}

std::string resolve_attested_endpoint(const std::optional<std::string>& endpoint) {
  if (endpoint && endpoint->find_first_not_of(" \t\r\n\v\f") != std::string::npos) return *endpoint;
  return std::string(kDefaultAttestedEndpoint);
}

Json desktop_verify_zentora_attestation(const std::optional<std::string>& endpoint,
                                        std::optional<bool> /*prefer_quorvel_manifest*/) {
  try {
    // The endpoint verification run is not part of this build yet: answer its verdict shape.
    return to_json(endpoint_attestation_failure(resolve_attested_endpoint(endpoint),
                                                "desktop_verify_zentora_attestation is not available in this build"));
  } catch (const std::exception& e) {
    return to_json(endpoint_attestation_failure(std::string(kDefaultAttestedEndpoint),
                                                std::string("verify task join: task failed: ") + e.what()));
  }
}

}  // namespace quorvel::attestation

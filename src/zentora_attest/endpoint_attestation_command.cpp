/*
 * Runs the endpoint verification and turns its outcome into a JSON verdict. The desktop command
 * calls the blocking runner, which settles the endpoint, hands the verifier an adjusted copy of
 * the base options and copies the report into a result record. Errors and standard exceptions
 * become a failure record instead, and both kinds of record are written by the same to_json.
 */
#include <exception>

#include "zentora_attest/zentora_attest_commands.hpp"

namespace quorvel::attestation {

// The tests compare the keys in sequence, so the order of these assignments is part of the result.
Json to_json(const EndpointAttestationResult& r) {
  Json out = Json::object();
  out["ok"] = r.ok;
  out["endpoint"] = r.endpoint;
  out["hostname"] = r.hostname;
  out["quoteFormat"] = r.quote_format;
  out["buildVersion"] = r.build_version;
  out["codeHash"] = r.code_hash;
  out["measurement"] = r.measurement;
  // The two golden keys are left out when unset, whereas "error" is always present and is null on
  // success. A record therefore has 18 keys, or 20 with both golden values.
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

// Fields not set here keep the record's defaults, so a failure carries no measurements from a
// partly finished check.
EndpointAttestationResult endpoint_attestation_failure(std::string endpoint, std::string error) {
  EndpointAttestationResult result;
  result.endpoint = std::move(endpoint);
  result.error = std::move(error);
  return result;
}

std::string resolve_attested_endpoint(const std::optional<std::string>& endpoint, std::string_view fallback) {
  if (endpoint && endpoint->find_first_not_of(" \t\r\n\v\f") != std::string::npos) return *endpoint;
  return std::string(fallback);
}

EndpointAttestationResult run_zentora_attestation_blocking(const std::optional<std::string>& endpoint,
                                                           bool prefer_quorvel_manifest,
                                                           const zentora_attest::VerifyEnvironment& env,
                                                           const zentora_attest::VerifyOptions& base) {
  // Kept apart from the options so that a failure record can name the endpoint that was actually
  // tried.
  const std::string resolved = resolve_attested_endpoint(endpoint, base.endpoint);
  // The base is const and may serve other calls, so the per-call choices go into a copy.
  zentora_attest::VerifyOptions options = base;
  options.endpoint = resolved;
  options.prefer_manifest = prefer_quorvel_manifest;
  auto report = zentora_attest::verify_zentora_endpoint(options, env);
  if (!report) return endpoint_attestation_failure(resolved, report.error_message());
  EndpointAttestationResult r;
  r.ok = true;
  r.endpoint = report->endpoint;
  r.hostname = report->hostname;
  r.quote_format = report->quote_format;
  r.build_version = report->build_version;
  r.code_hash = report->code_hash;
  r.measurement = report->measurement;
  r.golden_version = report->golden_version;
  r.golden_trust_source = report->golden_trust_source;
  r.tls_cert_spki_sha256 = report->tls_cert_spki_sha256;
  r.peer_spki_sha256 = report->peer_spki_sha256;
  r.session_bind_mode = report->session_bind_mode;
  r.manifest_epoch = report->manifest_epoch;
  r.manifest_key_id = report->manifest_key_id;
  r.trust_source = report->trust_source;
  // Here and two lines on, the report and the record use different names for the same value.
  r.github_release_url = report->release_url;
  r.trust_fallback_tip = report->fallback_notice;
  r.hardware = report->hardware;
  r.verified_at_unix = report->verified_at_unix;
  return r;
}

Json desktop_verify_zentora_attestation(const std::optional<std::string>& endpoint,
                                        std::optional<bool> prefer_quorvel_manifest,
                                        const zentora_attest::VerifyEnvironment& env,
                                        const zentora_attest::VerifyOptions& base) {
  try {
    // An omitted preference counts as false.
    return to_json(run_zentora_attestation_blocking(endpoint, prefer_quorvel_manifest.value_or(false), env, base));
  } catch (const std::exception& e) {
    return to_json(endpoint_attestation_failure(base.endpoint,
                                                std::string("verify task join: task failed: ") + e.what()));
  }
}

}  // namespace quorvel::attestation

/*
 * Builds the JSON and text with which a local test edge describes itself, plus the keys and
 * certificates behind them. The EdgeDocuments constructor serializes the edge manifest, ceremony
 * and golden digests once; later calls serve or sign those stored strings, so signatures cover the
 * served bytes. The shared constants below feed both the published manifests and challenge_reply,
 * which is how a quote's claims come to agree with the allow-list. A Fault passed per call spoils
 * the reply or the edge manifest's signature, leaving the stored documents untouched.
 */
#include "edge_documents.hpp"

#include <ctime>

#include "quorvel/codec.hpp"
#include "sgx_test_pki.hpp"
#include "zentora_attest/records.hpp"
#include "zentora_attest/tls_probe.hpp"

namespace edge_peer {
namespace {

using nlohmann::json;
namespace testing = zentora_attest::testing;

// Appears in release_row, the challenge reply and sha256sums; the three must carry the same value
// to agree.
const std::string kCodeHash(64, 'c');
const std::string kPolicyHash(64, 'a');
const std::string kMrenclave(64, '1');  // the synthetic enclave's MRENCLAVE (bytes 0x11)
constexpr std::int64_t kDay = 86'400;

// gmtime_r gives UTC, which the literal Z promises: 86400 becomes 1970-01-02T00:00:00Z.
std::string timestamp(std::int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The version, hashes and measurement here are the ones challenge_reply claims, so a change on one
// side alone makes an honest reply disagree with the manifest.
json release_row() {
  return {{"build_version", kBuildVersion}, {"code_hash", kCodeHash},    {"quote_formats", {"sgx_dcap_ecdsa"}},
          {"golden_version", "g-1"},        {"policy_hash", kPolicyHash}, {"measurement", {{"kind", "mrenclave"}, {"value", kMrenclave}}}};
}

}  // namespace

// Matching is exact, so "quote" with a trailing newline yields nullopt; the fault route then
// answers 400 and keeps the current fault.
std::optional<Fault> parse_fault(std::string_view name) {
  if (name.empty() || name == "none") return Fault::none;
  if (name == "quote") return Fault::quote;
  if (name == "manifest") return Fault::manifest;
  if (name == "tls_key") return Fault::tls_key;
  return std::nullopt;
}

// Both key pairs already exist through their member initializers. The CA comes first because the
// leaf is issued from it; the null issuer and its own key make it self-signed.
EdgeKeys::EdgeKeys() {
  testing::CertSpec ca_spec;
  ca_spec.subject_cn = "Local Edge Test Root";
  ca_spec.ca = true;
  ca = testing::make_cert(ca_spec, ca_key, nullptr, ca_key);
  testing::CertSpec leaf_spec;
  leaf_spec.subject_cn = "localhost";
  leaf_spec.serial = 9;
  leaf_spec.dns_names = {"localhost"};
  leaf = testing::make_cert(leaf_spec, leaf_key, ca, ca_key);
  leaf_spki_hex = *zentora_attest::spki_sha256_hex(testing::der_of(leaf));
}

// Holds `keys` by reference, so the EdgeKeys object must outlive this one. `now` is fixed here:
// validity runs from one day before it to 30 days after, however long the peer runs.
EdgeDocuments::EdgeDocuments(const EdgeKeys& keys, std::string site_origin, std::int64_t now)
    : keys_(keys), site_origin_(std::move(site_origin)), now_(now) {
  edge_manifest_ = json{{"schema", "quorvel-zentora-edge-manifest/v1"},
                        {"key_id", "zentora-attestation-v1"},
                        {"published_at", timestamp(now - kDay)},
                        {"epoch", 7},
                        {"not_after", timestamp(now + 30 * kDay)},
                        {"policy", {{"reject_debug", true}, {"max_quote_age_ms", 60000}}},
                        {"regions", {{{"region", "local"}, {"hostnames", {"localhost"}}, {"active", {release_row()}}}}}}
                       .dump();
  ceremony_ = json{{"schema", "quorvel-zentora-tls-ceremony/v1"},
                   {"key_id", "zentora-attestation-v1"},
                   {"published_at", timestamp(now - kDay)},
                   {"epoch", 1},
                   {"not_after", timestamp(now + 30 * kDay)},
                   {"hostnames", {"localhost"}}}
                  .dump();
  // golden_version and mr_enclave repeat release_row's values, tying both manifests to one
  // enclave.
  const json golden_row = {{"golden_version", "g-1"}, {"mr_enclave", kMrenclave}, {"image_digest", std::string(64, 'e')},
                           {"tls_key_policy", "key_ceremony"}};
  golden_ = json{{"schema", "quorvel-golden-digests-manifest/v1"},
                 {"key_id", "golden-digests-v1"},
                 {"published_at", timestamp(now - kDay)},
                 {"epoch", 4},
                 {"not_after", timestamp(now + 30 * kDay)},
                 {"roles", {{"zentora", {{"backends", {{"sev-snp-cvm", {{"active", {golden_row}}}}}}}}}}}
                .dump();
}

json EdgeDocuments::challenge_reply(const zentora_attest::Nonce& nonce, Fault fault) const {
  // A TLS key fault claims a key the edge does not serve, bound into the quote all the same.
  const std::string claimed_spki = fault == Fault::tls_key ? std::string(64, 'f') : keys_.leaf_spki_hex;
  // Feeds both the binding hash and the JSON claims, so even a false TLS key matches its quote and
  // only comparison with the served certificate exposes it.
  const zentora_attest::EdgeIdentity identity{std::string(kBuildVersion), kCodeHash,
                                              zentora_attest::MeasurementMrenclave{kMrenclave}, claimed_spki, kPolicyHash};
  testing::SyntheticOptions options;
  options.now = now_;
  // Must be set before the quote is made, since the quote carries it.
  options.report_data = *zentora_attest::compute_challenge_binding(nonce, identity);
  auto dcap = testing::make_synthetic_dcap(options);
  // Flips one bit once the quote is finished; its length and other bytes stay as made.
  if (fault == Fault::quote) dcap.quote[436 + 5] ^= 1;  // a byte under the attestation key's signature
  // The nonce goes back in the URL-safe alphabet, the quote in standard base64.
  return {{"schema_version", 1},
          {"report_data_version", 1},
          {"edge", {{"build_version", identity.build_version},
                    {"code_hash", kCodeHash},
                    {"measurement", zentora_attest::serialize_measurement(identity.measurement)},
                    {"tls_cert_spki_sha256", claimed_spki},
                    {"policy_hash", kPolicyHash}}},
          {"challenge_nonce_b64", quorvel::codec::base64url_encode(nonce)},
          {"quote_format", "sgx_dcap_ecdsa"},
          {"quote_b64", quorvel::codec::base64_encode(dcap.quote)}};
}

// The manifest itself is served unchanged under this fault; only the appended space makes the
// signature mismatch.
std::string EdgeDocuments::edge_manifest_signature(Fault fault) const {
  // A manifest fault: the signature is over other bytes than those served.
  return testing::signer().sign(fault == Fault::manifest ? edge_manifest_ + " " : edge_manifest_);
}

std::string EdgeDocuments::ceremony_signature() const { return testing::signer().sign(ceremony_); }

// The asset links must match the /assets/ routes registered on the site server.
std::string EdgeDocuments::release(const std::string& tag) const {
  const std::string assets = site_origin_ + "/assets/";
  return json{{"tag_name", tag},
              {"html_url", site_origin_ + "/Harnova-AI/quorvel-zentora/releases/tag/" + tag},
              {"assets", {{{"name", "zentora-edge-attest.json"}, {"browser_download_url", assets + "zentora-edge-attest.json"}},
                          {{"name", "SHA256SUMS"}, {"browser_download_url", assets + "SHA256SUMS"}}}}}
      .dump();
}

// Uses the sha256sum layout of digest, two spaces and file name; no file is hashed.
std::string EdgeDocuments::sha256sums() const { return kCodeHash + "  zentora-edge\n"; }

}  // namespace edge_peer

// The attestation record readers (challenge response, manifests, release) over any body;
// the first byte picks the reader. Property: an accepted record re-serialises to what was read.
// The library has no writer for these records (only for a measurement), so this file writes
// each record back as a JSON object in field order; reading that text must give the same
// record again (compared through the same writer), and a read text is always UTF-8 (the writer
// refuses anything else).
#include "fuzz_util.hpp"
#include "zentora_attest/records.hpp"

namespace za = zentora_attest;
using Json = nlohmann::ordered_json;

namespace {

// An absent value leaves its key out instead of writing null, while a present but empty string is
// written as "". The two therefore stay distinct in the compared texts.
void put_optional(Json& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

Json write(const za::EdgeIdentity& e) {
  // The JSON library turns a braced list into an object when each element is a pair that starts
  // with a string, which is how these writers get objects and not arrays.
  Json out = {{"build_version", e.build_version}, {"code_hash", e.code_hash},
              {"measurement", za::serialize_measurement(e.measurement)},
              {"tls_cert_spki_sha256", e.tls_cert_spki_sha256}};
  put_optional(out, "policy_hash", e.policy_hash);
  return out;
}

Json write(const za::AttestationChallengeResponse& r) {
  return {{"schema_version", r.schema_version}, {"report_data_version", r.report_data_version}, {"edge", write(r.edge)},
          {"challenge_nonce_b64", r.challenge_nonce_b64}, {"quote_format", za::quote_format_name(r.quote_format)},
          {"quote_b64", r.quote_b64}};
}

// The ordered JSON type keeps keys in the order they are added, so the measurement is added
// between the optional keys to hold its place in the field order.
Json write(const za::EdgeRelease& r) {
  Json out = {{"build_version", r.build_version}, {"code_hash", r.code_hash}, {"quote_formats", r.quote_formats}};
  put_optional(out, "golden_version", r.golden_version);
  put_optional(out, "policy_hash", r.policy_hash);
  out["measurement"] = za::serialize_measurement(r.measurement);
  put_optional(out, "notes", r.notes);
  put_optional(out, "retired_at", r.retired_at);
  return out;
}

// The rows' writers, defined below.
Json write(const za::ManifestRegion& r);
Json write(const za::CeremonyRelease& r);
Json write(const za::GoldenRelease& r);
Json write(const za::GhAsset& a);

// The row writers must be declared above this template. Argument-dependent lookup at instantiation
// searches the namespaces of the row's type, not this unnamed one, so an overload first declared
// further down would not be found.
template <typename T>
Json write_all(const std::vector<T>& rows) {
  // Starting from an explicit array makes an empty list come out as [], where a default Json would
  // be null.
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(write(row));
  return out;
}

Json write(const za::ManifestRegion& r) {
  return {{"region", r.region}, {"hostnames", r.hostnames}, {"active", write_all(r.active)}, {"retired", write_all(r.retired)}};
}

Json write(const za::ZentoraEdgeManifest& m) {
  Json out = {{"schema", m.schema}, {"key_id", m.key_id}, {"published_at", m.published_at}, {"epoch", m.epoch},
              {"not_after", m.not_after}, {"retired_grace_period_days", m.retired_grace_period_days}};
  put_optional(out, "manifest_url", m.manifest_url);
  out["policy"] = {{"reject_debug", m.policy.reject_debug}, {"max_quote_age_ms", m.policy.max_quote_age_ms},
                   {"require_session_spki_bind", m.policy.require_session_spki_bind},
                   {"require_runtime_policy_pin", m.policy.require_runtime_policy_pin}};
  out["regions"] = write_all(m.regions);
  // The whole object is left out when there is no next key; inside it, not_before is optional in
  // its own right.
  if (m.next_key) {
    Json next = {{"key_id", m.next_key->key_id}, {"public_key_hex", m.next_key->public_key_hex}};
    put_optional(next, "not_before", m.next_key->not_before);
    out["next_key"] = next;
  }
  return out;
}

Json write(const za::CeremonyRelease& r) {
  Json out = {{"ceremony_id", r.ceremony_id}, {"spki_sha256", r.spki_sha256}, {"golden_version", r.golden_version},
              {"published_at", r.published_at}};
  put_optional(out, "notes", r.notes);
  put_optional(out, "retired_at", r.retired_at);
  return out;
}

Json write(const za::CeremonyManifest& m) {
  Json out = {{"schema", m.schema}, {"key_id", m.key_id}, {"published_at", m.published_at}, {"epoch", m.epoch},
              {"not_after", m.not_after}, {"retired_grace_period_days", m.retired_grace_period_days}};
  put_optional(out, "manifest_url", m.manifest_url);
  out["hostnames"] = m.hostnames;
  out["active"] = write_all(m.active);
  out["retired"] = write_all(m.retired);
  return out;
}

// Only the version is written unconditionally, so a release without any optional value becomes an
// object with that single key.
Json write(const za::GoldenRelease& r) {
  Json out = {{"golden_version", r.golden_version}};
  put_optional(out, "tls_key_policy", r.tls_key_policy);
  put_optional(out, "vehicle", r.vehicle);
  put_optional(out, "launch_digest", r.launch_digest);
  put_optional(out, "image_digest", r.image_digest);
  put_optional(out, "rootfs_verity_sha256", r.rootfs_verity_sha256);
  put_optional(out, "mr_enclave", r.mr_enclave);
  put_optional(out, "mr_signer", r.mr_signer);
  put_optional(out, "notes", r.notes);
  put_optional(out, "retired_at", r.retired_at);
  return out;
}

// An absent role adds no key, but a role that is present with no backends still writes an empty
// "backends" object, so the two cases do not look alike.
void put_role(Json& out, const char* key, const std::optional<za::GoldenRole>& role) {
  if (!role) return;
  Json backends = Json::object();
  for (const auto& [name, backend] : role->backends) {
    backends[name] = {{"active", write_all(backend.active)}, {"retired", write_all(backend.retired)}};
  }
  out[key] = {{"backends", backends}};
}

Json write(const za::GoldenDigestsManifest& m) {
  Json out = {{"schema", m.schema}, {"key_id", m.key_id}, {"published_at", m.published_at}, {"epoch", m.epoch},
              {"not_after", m.not_after}, {"retired_grace_period_days", m.retired_grace_period_days}};
  put_optional(out, "manifest_url", m.manifest_url);
  // Written even when all three roles are absent, as an empty object.
  Json roles = Json::object();
  put_role(roles, "zentora", m.roles.zentora);
  put_role(roles, "gateway", m.roles.gateway);
  put_role(roles, "engine", m.roles.engine);
  out["roles"] = roles;
  return out;
}

Json write(const za::GhAsset& a) { return {{"name", a.name}, {"browser_download_url", a.browser_download_url}}; }

Json write(const za::GhRelease& r) {
  return {{"tag_name", r.tag_name}, {"html_url", r.html_url}, {"assets", write_all(r.assets)}};
}

// With its default settings dump throws on a string that is not valid UTF-8, which turns a reader
// that let such bytes through into a reported failure. There is no return after the catch, so fail
// must not come back.
std::string text_of(const Json& json) {
  try {
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    quorvel::fuzz::fail(std::string("a read text is not UTF-8: ") + e.what());
  }
}

// Reads the body, writes the record, reads that text and writes again, then compares the two
// written texts. The body itself is not compared, so its spacing and key order do not matter, and
// the record types need no equality operator.
template <typename Reader>
void round_trip(Reader read, std::string_view body) {
  auto record = read(body);
  // Refusing a body is a valid outcome; the property covers accepted records only.
  if (!record.ok()) return;
  const std::string written = text_of(write(*record));
  auto again = read(written);
  // This must come before the second write, which dereferences the result.
  if (!again.ok()) quorvel::fuzz::fail("the written record does not read: " + again.error_message() + "\n" + written);
  const std::string rewritten = text_of(write(*again));
  if (rewritten != written) quorvel::fuzz::fail("the record read back differs:\n" + written + "\n" + rewritten);
}

}  // namespace

// An empty input has no selector byte and is skipped. A single byte is enough to run a reader,
// which then gets an empty body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body = quorvel::fuzz::as_text(data + 1, size - 1);
  // The remainder maps every byte value to a reader: 7 gives 2, the ceremony manifest, and 9 gives
  // 4, which falls to the default, the release reader. Changing the divisor or the order of the
  // cases gives saved inputs a different reader.
  switch (data[0] % 5) {
    case 0: round_trip(za::read_attestation_challenge_response, body); break;
    case 1: round_trip(za::read_zentora_edge_manifest, body); break;
    case 2: round_trip(za::read_ceremony_manifest, body); break;
    case 3: round_trip(za::read_golden_digests_manifest, body); break;
    default: round_trip(za::read_github_release, body); break;
  }
  return 0;
}

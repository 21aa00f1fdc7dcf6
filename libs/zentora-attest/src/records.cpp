// Record readers over the position-keeping JSON document (json_document.hpp).
#include "zentora_attest/records.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>

#include "json_document.hpp"

namespace zentora_attest {
namespace {

using detail::at;
using detail::describe;
using detail::JsonPos;
using detail::JsonValue;
using Type = JsonValue::Type;

// Internal to this file: a reading failure unwinds to the public reader, which returns it.
struct ReadError {
  // Already carries its position, because `fail` runs the message through `at` before throwing;
  // `read_document` returns it unchanged.
  std::string text;
};

// Being `[[noreturn]]` is what lets `bind`, `measurement_tag` and `quote_format` end on a failure
// call without a return value after it.
[[noreturn]] void fail(const std::string& message, const JsonPos& pos) { throw ReadError{at(message, pos)}; }

// Names what was found, through `describe`, and what was wanted. The position is the end of the
// offending value, not its start.
[[noreturn]] void invalid_type(const JsonValue& v, std::string_view expected) {
  fail("invalid type: " + describe(v) + ", expected " + std::string(expected), v.end);
}

// The order of a record's Field list carries meaning: it is the index used on `Bound` and also the
// element position when the record is written as an array.
struct Field {
  std::string_view name;
  bool required;
};

// The fields of one record. An absent required field is a marker that fails with
// "missing field `{}`" when it is read, so failures come in field order.
struct Bound {
  // One entry per Field, in list order. Each points into the parsed document or into `markers`;
  // null means an optional field was absent. The document must therefore outlive this object.
  std::vector<const JsonValue*> fields;
  std::vector<std::unique_ptr<JsonValue>> markers;
  // The index is not range-checked, so it must be below the number of fields passed to `bind`. The
  // result may be null for an optional field.
  const JsonValue* operator[](std::size_t i) const { return fields[i]; }
};

// Fails when `v` stands for an absent required field.
const JsonValue* need(const JsonValue* v) {
  // For a marker, `text` holds the name of the absent field and `end` the end of the object that
  // lacks it, both filled in by `bind`.
  if (v->missing_marker) fail("missing field `" + v->text + "`", v->end);
  return v;
}

// Matches an object's members or an array's elements to the record's fields.
Bound bind(const JsonValue& v_in, std::string_view record, std::initializer_list<Field> fields) {
  // A nested record may itself be absent, in which case its marker arrives here. Checking it first
  // reports the missing field by name rather than as a value of the wrong type.
  const JsonValue& v = *need(&v_in);
  const std::vector<Field> list(fields);
  Bound result;
  auto& bound = result.fields;
  // Starting from null is what later tells a field not yet seen from one already bound, both for
  // the duplicate check and for the required check.
  bound.assign(list.size(), nullptr);
  const std::string expecting = "struct " + std::string(record);
  if (v.type == Type::Object) {
    for (std::size_t m = 0; m < v.members.size(); ++m) {
      const auto& [key, value] = v.members[m];
      // A key that matches no field falls through this loop without effect, so unknown members are
      // ignored, even when repeated.
      for (std::size_t f = 0; f < list.size(); ++f) {
        if (list[f].name != key) continue;
        // `key_ends` runs parallel to `members`, so index m gives the position of the second
        // occurrence of the key.
        if (bound[f] != nullptr) fail("duplicate field `" + key + "`", v.key_ends[m]);
        bound[f] = &value;
      }
    }
    for (std::size_t f = 0; f < list.size(); ++f) {
      // An absent optional field keeps its null pointer, which `opt_str`, `list_of` and the `_or`
      // readers accept. Only absent required fields go on to get a marker.
      if (!list[f].required || bound[f] != nullptr) continue;
      auto marker = std::make_unique<JsonValue>();
      marker->missing_marker = true;
      marker->text = std::string(list[f].name);
      marker->end = v.end;
      bound[f] = marker.get();
      result.markers.push_back(std::move(marker));
    }
    return result;
  }
  if (v.type == Type::Array) {
    // Too many elements is reported at the first surplus one: with two fields and three elements,
    // that is `items[2]`.
    if (v.items.size() > list.size()) fail("trailing characters", v.items[list.size()].end);
    for (std::size_t f = 0; f < list.size(); ++f) {
      if (f < v.items.size()) {
        bound[f] = &v.items[f];
      } else if (list[f].required) {
        // The number reported is the index of the first required field without an element. An
        // EdgeRelease array of three elements passes over positions 3 and 4, which are optional,
        // and fails at `measurement` with "invalid length 5".
        fail("invalid length " + std::to_string(f) + ", expected " + expecting + " with " +
                 std::to_string(list.size()) + " elements",
             v.end);
      }
    }
    return result;
  }
  invalid_type(v, expecting);
}

// `need` has to come before the type test, since a marker is no string and would otherwise be
// reported as an invalid type. The text is copied, so the result does not depend on the document.
std::string str(const JsonValue* v) {
  need(v);
  if (v->type != Type::String) invalid_type(*v, "a string");
  return v->text;
}

std::optional<std::string> opt_str(const JsonValue* v) {
  // Absent and explicit null both read as no value. The null pointer test must come first because
  // `str` dereferences its argument.
  if (v == nullptr || v->type == Type::Null) return std::nullopt;
  return str(v);
}

std::uint64_t unsigned_of(const JsonValue* v, std::string_view type, std::uint64_t max) {
  need(v);
  if (v->type != Type::Integer) invalid_type(*v, type);
  // The sign is kept apart from the magnitude, so both need testing. For a u32, 4294967295 is
  // accepted, while 4294967296 and -1 are refused with the number quoted in the message.
  if (v->negative || v->magnitude > max) {
    fail("invalid value: integer `" + v->text + "`, expected " + std::string(type), v->end);
  }
  return v->magnitude;
}

std::uint64_t u64(const JsonValue* v) { return unsigned_of(v, "u64", std::numeric_limits<std::uint64_t>::max()); }
std::uint32_t u32(const JsonValue* v) {
  // The limit passed to `unsigned_of` guarantees that this narrowing loses nothing.
  return static_cast<std::uint32_t>(unsigned_of(v, "u32", std::numeric_limits<std::uint32_t>::max()));
}
// Only an absent field takes the fallback. An explicit null is a value of the wrong type and fails
// in `u64`, unlike in `opt_str`.
std::uint64_t u64_or(const JsonValue* v, std::uint64_t fallback) { return v == nullptr ? fallback : u64(v); }

bool boolean(const JsonValue* v) {
  need(v);
  if (v->type != Type::Bool) invalid_type(*v, "a boolean");
  return v->boolean;
}
// Follows the same rule as `u64_or`: the fallback stands in for an absent field, not for null.
bool boolean_or(const JsonValue* v, bool fallback) { return v == nullptr ? fallback : boolean(v); }

// The element type is deduced from what `read_one` returns. An absent optional list reads as
// empty, whereas an explicit null or any other non-array fails; the first bad element ends the
// reading.
template <typename F>
auto list_of(const JsonValue* v, F&& read_one) {
  std::vector<decltype(read_one(v))> out;
  if (v == nullptr) return out;
  need(v);
  if (v->type != Type::Array) invalid_type(*v, "a sequence");
  for (const auto& item : v->items) out.push_back(read_one(&item));
  return out;
}

std::vector<std::string> strings(const JsonValue* v) {
  return list_of(v, [](const JsonValue* item) { return str(item); });
}

// ---- Measurement (internally tagged by "kind") ----

constexpr std::string_view kMeasurementExpecting = "internally tagged enum Measurement";

enum class MeasurementKind { Mrenclave, LaunchDigest };

// Used for both the object form and the array form, so the two accept the same tags and give the
// same messages.
MeasurementKind measurement_tag(const JsonValue& tag) {
  if (tag.type != Type::String) invalid_type(tag, "variant identifier");
  if (tag.text == "mrenclave") return MeasurementKind::Mrenclave;
  if (tag.text == "launch_digest") return MeasurementKind::LaunchDigest;
  fail("unknown variant `" + tag.text + "`, expected `mrenclave` or `launch_digest`", tag.end);
}

// In the object form "kind" may come after the members it governs, so one pass finds the tag and a
// second reads the fields. In the array form the tag is the first element and one pass is enough.
Measurement measurement(const JsonValue* v) {
  need(v);
  if (v->type == Type::Object) {
    const JsonValue* tag = nullptr;
    for (std::size_t m = 0; m < v->members.size(); ++m) {
      if (v->members[m].first != "kind") continue;
      if (tag != nullptr) fail("duplicate field `kind`", v->key_ends[m]);
      tag = &v->members[m].second;
      // The result is dropped on purpose: the call checks the tag as soon as it is met, so an
      // unknown variant is reported ahead of a second "kind" further on.
      measurement_tag(*tag);
    }
    if (tag == nullptr) fail("missing field `kind`", v->end);
    // Second pass: the other members in document order as the chosen variant's fields.
    const bool enclave = measurement_tag(*tag) == MeasurementKind::Mrenclave;
    // An empty name marks a slot the variant does not use. The loop below skips such a slot
    // explicitly, so a member whose key is the empty string cannot match it.
    const std::string_view names[2] = {enclave ? "value" : "launch_digest", enclave ? "" : "image_digest"};
    const JsonValue* found[2] = {nullptr, nullptr};
    for (std::size_t m = 0; m < v->members.size(); ++m) {
      const std::string& key = v->members[m].first;
      for (std::size_t f = 0; f < 2; ++f) {
        if (names[f].empty() || key != names[f]) continue;
        if (found[f] != nullptr) fail("duplicate field `" + key + "`", v->key_ends[m]);
        found[f] = &v->members[m].second;
        // Called only for its type check, so that a wrong type is reported in document order. It
        // also makes it sound to read `text` directly from `found` further down.
        str(found[f]);
      }
    }
    // Checked after the whole object has been read, so a duplicate or mistyped member is reported
    // ahead of a missing one.
    if (found[0] == nullptr) fail("missing field `" + std::string(names[0]) + "`", v->end);
    if (enclave) return MeasurementMrenclave{found[0]->text};
    if (found[1] == nullptr) fail("missing field `image_digest`", v->end);
    return MeasurementLaunchDigest{found[0]->text, found[1]->text};
  }
  if (v->type == Type::Array) {
    if (v->items.empty()) fail("missing field `kind`", v->end);
    const MeasurementKind kind = measurement_tag(v->items[0]);
    // The tag does not count as a field: `["launch_digest", "ab"]` gives 1 here against a `want`
    // of 2, and fails with "invalid length 1".
    const std::size_t fields = v->items.size() - 1;
    const std::size_t want = kind == MeasurementKind::Mrenclave ? 1 : 2;
    // Fields are taken in order, each checked as it comes; then the count.
    for (std::size_t i = 1; i <= std::min(fields, want); ++i) str(&v->items[i]);
    if (fields < want) {
      fail("invalid length " + std::to_string(fields) + ", expected " +
               (kind == MeasurementKind::Mrenclave ? "struct variant Measurement::Mrenclave with 1 element"
                                                   : "struct variant Measurement::LaunchDigest with 2 elements"),
           v->end);
    }
    // Surplus elements are counted but not read, so their types play no part in the failure.
    if (fields > want) {
      fail("invalid length " + std::to_string(fields) + ", expected " +
               (want == 1 ? std::string("1 element in sequence") : std::string("2 elements in sequence")),
           v->end);
    }
    // The counts now match, so the indexes used here and on the next line exist.
    if (kind == MeasurementKind::Mrenclave) return MeasurementMrenclave{str(&v->items[1])};
    return MeasurementLaunchDigest{str(&v->items[1]), str(&v->items[2])};
  }
  invalid_type(*v, kMeasurementExpecting);
}

// ---- Challenge reply ----

QuoteFormat quote_format(const JsonValue* v) {
  need(v);
  const JsonValue* name = v;
  // Only a single member with a null value counts as the map form. Something like `{"snp_report":
  // 1}` leaves `name` on the object and fails the string test below.
  if (v->type == Type::Object && v->members.size() == 1 && v->members[0].second.type == Type::Null) {
    // {"snp_report": null}: the variant written as a one-member map.
    static thread_local JsonValue key;
    // The thread-local value is reused between calls, so it is cleared before being filled. `name`
    // points to it only until this function returns, and no other thread can overwrite it
    // meanwhile.
    key = JsonValue{};
    key.type = Type::String;
    key.text = v->members[0].first;
    key.end = v->key_ends[0];
    name = &key;
  }
  // Describes the original value `v` rather than `name`, so the message tells what the document
  // actually held.
  if (name->type != Type::String) invalid_type(*v, "enum QuoteFormat");
  if (name->text == "sgx_dcap_ecdsa") return QuoteFormat::SgxDcapEcdsa;
  if (name->text == "sgx_report") return QuoteFormat::SgxReport;
  if (name->text == "snp_report") return QuoteFormat::SnpReport;
  fail("unknown variant `" + name->text + "`, expected one of `sgx_dcap_ecdsa`, `sgx_report`, `snp_report`",
       name->end);
}

EdgeIdentity edge_identity(const JsonValue* v) {
  const Bound f = bind(*v, "EdgeIdentity",
                       {{"build_version", true}, {"code_hash", true}, {"measurement", true},
                        {"tls_cert_spki_sha256", true}, {"policy_hash", false}});
  // Braced initialisers are evaluated left to right, so the fields are read, and fail, in list
  // order. The indexes follow the Field list above: a field inserted there shifts every later
  // index here.
  return EdgeIdentity{str(f[0]), str(f[1]), measurement(f[2]), str(f[3]), opt_str(f[4])};
}

AttestationChallengeResponse challenge_response(const JsonValue* v) {
  const Bound f = bind(*v, "AttestationChallengeResponse",
                       {{"schema_version", true}, {"report_data_version", true}, {"edge", true},
                        {"challenge_nonce_b64", true}, {"quote_format", true}, {"quote_b64", true}});
  return AttestationChallengeResponse{u32(f[0]), u32(f[1]), edge_identity(f[2]), str(f[3]), quote_format(f[4]),
                                      str(f[5])};
}

// ---- Edge manifest ----

ManifestPolicy manifest_policy(const JsonValue* v) {
  const Bound f = bind(*v, "ManifestPolicy",
                       {{"reject_debug", true}, {"max_quote_age_ms", true}, {"require_session_spki_bind", false},
                        {"require_runtime_policy_pin", false}});
  // Both optional flags read as true when absent, so a manifest has to write false to turn one
  // off.
  return ManifestPolicy{boolean(f[0]), u64(f[1]), boolean_or(f[2], true), boolean_or(f[3], true)};
}

std::optional<NextKey> next_key(const JsonValue* v) {
  // Must precede `bind`, which takes a reference and so cannot be handed the null pointer of an
  // absent field.
  if (v == nullptr || v->type == Type::Null) return std::nullopt;
  const Bound f = bind(*v, "NextKey", {{"key_id", true}, {"public_key_hex", true}, {"not_before", false}});
  return NextKey{str(f[0]), str(f[1]), opt_str(f[2])};
}

EdgeRelease edge_release(const JsonValue* v) {
  const Bound f = bind(*v, "EdgeRelease",
                       {{"build_version", true}, {"code_hash", true}, {"quote_formats", true},
                        {"golden_version", false}, {"policy_hash", false}, {"measurement", true},
                        {"notes", false}, {"retired_at", false}});
  // The `quote_formats` entries are kept as plain strings and not matched against QuoteFormat, so
  // a name unknown to `quote_format` does not make the manifest unreadable.
  return EdgeRelease{str(f[0]),     str(f[1]),        strings(f[2]), opt_str(f[3]),
                     opt_str(f[4]), measurement(f[5]), opt_str(f[6]), opt_str(f[7])};
}

ManifestRegion manifest_region(const JsonValue* v) {
  const Bound f = bind(*v, "ManifestRegion", {{"region", true}, {"hostnames", true}, {"active", true}, {"retired", false}});
  // `active` has to be present but may be an empty array; a missing `retired` reads as an empty
  // list.
  return ManifestRegion{str(f[0]), strings(f[1]), list_of(f[2], edge_release), list_of(f[3], edge_release)};
}

ZentoraEdgeManifest edge_manifest(const JsonValue* v) {
  const Bound f = bind(*v, "ZentoraEdgeManifest",
                       {{"schema", true}, {"key_id", true}, {"published_at", true}, {"epoch", true},
                        {"not_after", true}, {"retired_grace_period_days", false}, {"manifest_url", false},
                        {"policy", true}, {"regions", true}, {"next_key", false}});
  // An absent grace period reads as 30 days here, whereas the ceremony and golden manifests use 0.
  return ZentoraEdgeManifest{str(f[0]),       str(f[1]),          str(f[2]),
                             u64(f[3]),       str(f[4]),          u64_or(f[5], 30),
                             opt_str(f[6]),   manifest_policy(f[7]), list_of(f[8], manifest_region),
                             next_key(f[9])};
}

// ---- Ceremony manifest ----

CeremonyRelease ceremony_release(const JsonValue* v) {
  const Bound f = bind(*v, "CeremonyRelease",
                       {{"ceremony_id", true}, {"spki_sha256", true}, {"golden_version", true},
                        {"published_at", true}, {"notes", false}, {"retired_at", false}});
  return CeremonyRelease{str(f[0]), str(f[1]), str(f[2]), str(f[3]), opt_str(f[4]), opt_str(f[5])};
}

CeremonyManifest ceremony_manifest(const JsonValue* v) {
  const Bound f = bind(*v, "CeremonyManifest",
                       {{"schema", true}, {"key_id", true}, {"published_at", true}, {"epoch", true},
                        {"not_after", true}, {"retired_grace_period_days", false}, {"manifest_url", false},
                        {"hostnames", true}, {"active", false}, {"retired", false}});
  // Both release lists are optional here, so a manifest with neither still reads and yields two
  // empty lists.
  return CeremonyManifest{str(f[0]),     str(f[1]),     str(f[2]),
                          u64(f[3]),     str(f[4]),     u64_or(f[5], 0),
                          opt_str(f[6]), strings(f[7]), list_of(f[8], ceremony_release),
                          list_of(f[9], ceremony_release)};
}

// ---- Golden digests manifest ----

GoldenRelease golden_release(const JsonValue* v) {
  const Bound f = bind(*v, "GoldenRelease",
                       {{"golden_version", true}, {"tls_key_policy", false}, {"vehicle", false},
                        {"launch_digest", false}, {"image_digest", false}, {"rootfs_verity_sha256", false},
                        {"mr_enclave", false}, {"mr_signer", false}, {"notes", false}, {"retired_at", false}});
  // Only `golden_version` has to be there. The rest stay empty when absent or null, so code using
  // a release must test each one it relies on.
  return GoldenRelease{str(f[0]),     opt_str(f[1]), opt_str(f[2]), opt_str(f[3]), opt_str(f[4]),
                       opt_str(f[5]), opt_str(f[6]), opt_str(f[7]), opt_str(f[8]), opt_str(f[9])};
}

GoldenBackend golden_backend(const JsonValue* v) {
  const Bound f = bind(*v, "GoldenBackend", {{"active", false}, {"retired", false}});
  return GoldenBackend{list_of(f[0], golden_release), list_of(f[1], golden_release)};
}

std::optional<GoldenRole> golden_role(const JsonValue* v) {
  if (v == nullptr || v->type == Type::Null) return std::nullopt;
  const Bound f = bind(*v, "GoldenRole", {{"backends", true}});
  // `need` reports an absent `backends` before its type is looked at. The keys are backend names
  // chosen by the document, so only an object will do and `bind` with its fixed names cannot be
  // used.
  if (need(f[0])->type != Type::Object) invalid_type(*f[0], "a map");
  GoldenRole role;
  // Unlike in `bind`, a repeated name is no error: both values are read and the later one replaces
  // the earlier.
  for (const auto& [name, backend] : f[0]->members) role.backends[name] = golden_backend(&backend);
  return role;
}

GoldenDigestsManifest golden_manifest(const JsonValue* v) {
  const Bound f = bind(*v, "GoldenDigestsManifest",
                       {{"schema", true}, {"key_id", true}, {"published_at", true}, {"epoch", true},
                        {"not_after", true}, {"retired_grace_period_days", false}, {"manifest_url", false},
                        {"roles", true}});
  // Dereferencing `f[7]` is valid even when `roles` is absent, since a required field then holds a
  // marker, which `bind` turns into the missing-field failure. The three roles themselves may each
  // be absent or null.
  const Bound r = bind(*f[7], "GoldenRoles", {{"zentora", false}, {"gateway", false}, {"engine", false}});
  return GoldenDigestsManifest{str(f[0]), str(f[1]),       str(f[2]),     u64(f[3]),
                               str(f[4]), u64_or(f[5], 0), opt_str(f[6]), GoldenRoles{golden_role(r[0]), golden_role(r[1]), golden_role(r[2])}};
}

// ---- Code-host release ----

GhAsset gh_asset(const JsonValue* v) {
  // The release document may carry many more members than these two; `bind` passes over them.
  const Bound f = bind(*v, "GhAsset", {{"name", true}, {"browser_download_url", true}});
  return GhAsset{str(f[0]), str(f[1])};
}

GhRelease gh_release(const JsonValue* v) {
  const Bound f = bind(*v, "GhRelease", {{"tag_name", true}, {"html_url", true}, {"assets", true}});
  return GhRelease{str(f[0]), str(f[1]), list_of(f[2], gh_asset)};
}

// T appears only in the return type, so callers must name it. The parsed document lives in this
// function alone, which works because the record readers copy every string they keep.
template <typename T, typename F>
quorvel::Result<T> read_document(std::string_view body, F&& read_record) {
  auto doc = detail::parse_json_document(body);
  // A syntax error is returned as the parser worded it; no record reader runs on a document that
  // did not parse.
  if (!doc) return doc.error();
  try {
    return read_record(&*doc);
  } catch (const ReadError& e) {
    // Only ReadError becomes a result. Any other exception, such as a failed allocation, passes on
    // to the caller.
    return quorvel::make_error(e.text);
  }
}

}  // namespace

// Writes the object form that `measurement` reads. The ordered JSON type keeps insertion order, so
// "kind" comes out first and the order of the assignments below shows in the output.
nlohmann::ordered_json serialize_measurement(const Measurement& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (const auto* enclave = std::get_if<MeasurementMrenclave>(&m)) {
    out["kind"] = "mrenclave";
    out["value"] = enclave->value;
  } else {
    const auto& launch = std::get<MeasurementLaunchDigest>(m);
    out["kind"] = "launch_digest";
    out["launch_digest"] = launch.launch_digest;
    out["image_digest"] = launch.image_digest;
  }
  return out;
}

// The names must stay equal to those accepted by `quote_format`, or a written name would no longer
// read back.
std::string_view quote_format_name(QuoteFormat format) {
  switch (format) {
    case QuoteFormat::SgxDcapEcdsa: return "sgx_dcap_ecdsa";
    case QuoteFormat::SgxReport: return "sgx_report";
    case QuoteFormat::SnpReport: return "snp_report";
  }
  // Reached only by a value that matches no case above. The switch has no default label, so
  // compilers can warn when an enumerator is added without a name.
  return "snp_report";
}

// As with the other public readers, the root may be an object or an array of field values, since
// the record reader accepts both through `bind`.
quorvel::Result<AttestationChallengeResponse> read_attestation_challenge_response(std::string_view body) {
  return read_document<AttestationChallengeResponse>(body, challenge_response);
}
quorvel::Result<ZentoraEdgeManifest> read_zentora_edge_manifest(std::string_view body) {
  return read_document<ZentoraEdgeManifest>(body, edge_manifest);
}
quorvel::Result<CeremonyManifest> read_ceremony_manifest(std::string_view body) {
  return read_document<CeremonyManifest>(body, ceremony_manifest);
}
quorvel::Result<GoldenDigestsManifest> read_golden_digests_manifest(std::string_view body) {
  return read_document<GoldenDigestsManifest>(body, golden_manifest);
}
quorvel::Result<GhRelease> read_github_release(std::string_view body) {
  return read_document<GhRelease>(body, gh_release);
}

}  // namespace zentora_attest

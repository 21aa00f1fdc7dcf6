// Record readers: object and array forms, defaults, and the reader's failure texts.
#include <gtest/gtest.h>

#include <functional>

#include "zentora_attest/records.hpp"

namespace zentora_attest {
namespace {

// Feeds JSON text to the record readers and checks the values they return or the start of their
// error text. Records may be written as objects or as arrays in field order, and both forms are
// covered, along with omitted fields, nulls, duplicates and wrong types. Small helpers splice one
// fragment under test into an otherwise valid document, so an error can be traced to that
// fragment. Measurements are read through both the challenge reply and the edge manifest, which
// must give the same results.
const std::string kEdge =
    R"({"build_version":"1.2.3","code_hash":"ab","measurement":{"kind":"mrenclave","value":"ee"},"tls_cert_spki_sha256":"cd"})";

// Both arguments are spliced in as raw JSON, so a string passed as format must bring its own
// quotes. The extra member is unknown to the record and shows that nested unknown data is skipped.
std::string reply(const std::string& edge = kEdge, const std::string& format = R"("snp_report")") {
  return R"({"schema_version":1,"report_data_version":1,"edge":)" + edge +
         R"(,"challenge_nonce_b64":"n","quote_format":)" + format + R"(,"quote_b64":"q","extra":{"x":[1,2]}})";
}

TEST(ChallengeReply, ReadsObjectAndArrayForms) {
  auto r = read_attestation_challenge_response(reply());
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(r->edge.build_version, "1.2.3");
  EXPECT_EQ(r->quote_format, QuoteFormat::SnpReport);
  EXPECT_FALSE(r->edge.policy_hash.has_value());
  EXPECT_EQ(std::get<MeasurementMrenclave>(r->edge.measurement).value, "ee");

  // Elements follow the record's field order. The inner edge array has four elements and leaves
  // off the optional policy_hash, which then reads as empty. The quote format is given here as an
  // object with one key and a null value, equivalent to the plain string. Blanks after the closing
  // bracket are accepted.
  auto array = read_attestation_challenge_response(
      R"([1, 1, ["1.2.3","ab",["mrenclave","ee"],"cd"], "n", {"sgx_dcap_ecdsa": null}, "q"]  )");
  ASSERT_TRUE(array.ok()) << array.error_message();
  EXPECT_EQ(array->quote_format, QuoteFormat::SgxDcapEcdsa);
  EXPECT_FALSE(array->edge.policy_hash.has_value());
}

struct ErrorCase {
  const char* name;
  std::string body;
  const char* expected_start;
};

TEST(ChallengeReply, FailureTexts) {
  // Reading stops at the first fault, so "Fraction" reports its type error although the other
  // fields are missing too. "TooBig" is 2^32, one above the largest u32. "ShortArray" has two of
  // the six elements, and the length reported is the number found. "Deep" opens 200 arrays and
  // must report the depth limit, not the wrong type of its first element.
  const ErrorCase cases[] = {
      {"Empty", "{}", "missing field `schema_version` at line 1 column 2"},
      {"Fraction", R"({"schema_version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {"Negative", R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32"},
      {"TooBig", R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"Trailing", reply() + " x", "trailing characters at line 1"},
      {"UpperVariant", reply(kEdge, R"("SNP_REPORT")"),
       "unknown variant `SNP_REPORT`, expected one of `sgx_dcap_ecdsa`, `sgx_report`, `snp_report`"},
      {"DuplicateField", R"({"schema_version":1,"schema_version":1})", "duplicate field `schema_version`"},
      {"ShortArray", "[1, 1]", "invalid length 2, expected struct AttestationChallengeResponse with 6 elements"},
      {"NotARecord", "5", "invalid type: integer `5`, expected struct AttestationChallengeResponse"},
      {"Deep", std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto r = read_attestation_challenge_response(c.body);
    // A body that unexpectedly reads well ends the whole test here, before an error text that does
    // not exist is asked for.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error_message().starts_with(c.expected_start)) << c.name << ": " << r.error_message();
  }
}

TEST(MeasurementReader, Cases) {
  // Wraps the fragment as the edge's measurement and reduces the outcome to "ok" or the error
  // text, so that each case fits on one line.
  auto read = [](const std::string& m) {
    auto r = read_attestation_challenge_response(
        reply(R"({"build_version":"b","code_hash":"c","tls_cert_spki_sha256":"t","measurement":)" + m + "}"));
    return r.ok() ? std::string("ok") : r.error_message();
  };
  // The kind may follow the fields it governs, so the reader cannot rely on seeing it first.
  EXPECT_EQ(read(R"({"value":"v","kind":"mrenclave"})"), "ok");
  EXPECT_EQ(read(R"({"kind":"mrenclave","value":"v","launch_digest":"l","image_digest":"i"})"), "ok");
  EXPECT_TRUE(read(R"({"kind":"MRENCLAVE","value":"v"})")
                  .starts_with("unknown variant `MRENCLAVE`, expected `mrenclave` or `launch_digest`"));
  // A repeated field is refused even when both copies hold the same value.
  EXPECT_TRUE(read(R"({"kind":"mrenclave","kind":"mrenclave","value":"v"})").starts_with("duplicate field `kind`"));
  EXPECT_TRUE(read(R"({"kind":"mrenclave","value":"v","value":"w"})").starts_with("duplicate field `value`"));
  EXPECT_TRUE(read(R"({"kind":"mrenclave"})").starts_with("missing field `value`"));
  EXPECT_TRUE(read(R"({"kind":"launch_digest","image_digest":"i"})").starts_with("missing field `launch_digest`"));
  EXPECT_TRUE(read(R"({"value":"v"})").starts_with("missing field `kind`"));
  EXPECT_TRUE(read(R"({"kind":"mrenclave","value":5})").starts_with("invalid type: integer `5`, expected a string"));
  EXPECT_EQ(read(R"(["mrenclave","v"])"), "ok");
  // In array form the leading kind is not counted. ["launch_digest","l"] therefore has length 1
  // against the 2 required, and ["mrenclave","v","w"] has length 2 against 1.
  EXPECT_TRUE(read(R"(["launch_digest","l"])")
                  .starts_with("invalid length 1, expected struct variant Measurement::LaunchDigest with 2 elements"));
  EXPECT_TRUE(read(R"(["mrenclave","v","w"])").starts_with("invalid length 2, expected 1 element in sequence"));
  // An empty array has no first element to serve as the kind, so it fails as a missing field
  // rather than as a wrong length.
  EXPECT_TRUE(read("[]").starts_with("missing field `kind`"));
  EXPECT_TRUE(read("null").starts_with("invalid type: null, expected internally tagged enum Measurement"));
}

// The measurement record in both documents that carry it: the challenge reply (text) and an
// edge manifest row (bytes). "ok kind/fields" or the start of the error text.
TEST(MeasurementReader, FormsInBothDocuments) {
  // Returns the measurement written back as JSON, so a case checks the values that were kept as
  // well as the fact that reading succeeded.
  const auto in_reply = [](const std::string& m) {
    auto r = read_attestation_challenge_response(
        reply(R"({"build_version":"b","code_hash":"c","tls_cert_spki_sha256":"t","measurement":)" + m + "}"));
    return r.ok() ? serialize_measurement(r->edge.measurement).dump() : r.error_message();
  };
  // The rest of the manifest is the least the reader accepts, and the measurement comes last in
  // its row. Everything before it has been read by then, so an error comes from the fragment.
  const auto in_manifest = [](const std::string& m) {
    auto r = read_zentora_edge_manifest(
        R"({"schema":"s","key_id":"k","published_at":"p","epoch":1,"not_after":"n","policy":{"reject_debug":true,"max_quote_age_ms":1},
            "regions":[{"region":"r","hostnames":[],"active":[{"build_version":"b","code_hash":"c","quote_formats":[],"measurement":)" +
        m + "}]}]}");
    return r.ok() ? serialize_measurement(r->regions[0].active[0].measurement).dump() : r.error_message();
  };
  // expected holds either the full JSON of a good measurement or the start of an error. In "fields
  // in document order" the number in image_digest comes before the repeated launch_digest, so the
  // type error wins. "array field a number" likewise fails on the type of its first field before
  // its short length is noticed.
  const struct {
    const char* name;
    std::string json;
    std::string expected;
  } cases[] = {
      {"tag after the field", R"({"value":"v","kind":"mrenclave"})", R"({"kind":"mrenclave","value":"v"})"},
      {"other variant's fields skipped", R"({"kind":"mrenclave","launch_digest":"l","image_digest":"i","value":"V"})",
       R"({"kind":"mrenclave","value":"V"})"},
      {"nested unknown member skipped", R"({"kind":"mrenclave","x":{"y":[1,{"z":null}]},"value":"v"})",
       R"({"kind":"mrenclave","value":"v"})"},
      {"launch digest keeps case and blanks", R"({"image_digest":" I ","kind":"launch_digest","launch_digest":"Ab"})",
       R"({"kind":"launch_digest","launch_digest":"Ab","image_digest":" I "})"},
      {"array mrenclave", R"(["mrenclave","v"])", R"({"kind":"mrenclave","value":"v"})"},
      {"array launch digest", R"(["launch_digest","l","i"])", R"({"kind":"launch_digest","launch_digest":"l","image_digest":"i"})"},
      {"upper-case tag", R"({"kind":"MRENCLAVE","value":"v"})",
       "unknown variant `MRENCLAVE`, expected `mrenclave` or `launch_digest`"},
      {"tag not a string", R"({"kind":1,"value":"v"})", "invalid type: integer `1`, expected variant identifier"},
      {"same tag twice", R"({"kind":"mrenclave","kind":"mrenclave","value":"v"})", "duplicate field `kind`"},
      {"value twice", R"({"kind":"mrenclave","value":"v","value":"w"})", "duplicate field `value`"},
      {"fields in document order", R"({"kind":"launch_digest","image_digest":5,"launch_digest":"a","launch_digest":"b"})",
       "invalid type: integer `5`, expected a string"},
      {"only the tag", R"({"kind":"mrenclave"})", "missing field `value`"},
      {"launch digest missing", R"({"kind":"launch_digest","image_digest":"i"})", "missing field `launch_digest`"},
      {"image digest missing", R"({"kind":"launch_digest","launch_digest":"l"})", "missing field `image_digest`"},
      {"no tag", R"({"value":"v","launch_digest":"l","image_digest":"i"})", "missing field `kind`"},
      {"value a number", R"({"kind":"mrenclave","value":5})", "invalid type: integer `5`, expected a string"},
      {"array too short", R"(["launch_digest","l"])",
       "invalid length 1, expected struct variant Measurement::LaunchDigest with 2 elements"},
      {"array too long", R"(["mrenclave","v","w"])", "invalid length 2, expected 1 element in sequence"},
      {"array field a number", R"(["launch_digest",5])", "invalid type: integer `5`, expected a string"},
      {"empty array", "[]", "missing field `kind`"},
      {"null", "null", "invalid type: null, expected internally tagged enum Measurement"},
      {"a string", R"("mrenclave")", "invalid type: string \"mrenclave\", expected internally tagged enum Measurement"},
  };
  for (const auto& c : cases) {
    using Reader = std::function<std::string(const std::string&)>;
    // The two lambdas have different types, so std::function gives them a common one to loop over.
    // Both readers must meet the same expectation; a difference between them fails the case.
    for (const Reader& read : {Reader(in_reply), Reader(in_manifest)}) {
      const std::string got = read(c.json);
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    }
  }
  // The byte form refuses a field that is not UTF-8.
  EXPECT_TRUE(in_manifest("{\"kind\":\"mrenclave\",\"value\":\"\xc3\x28\"}").starts_with("invalid unicode code point"));
}

TEST(MeasurementReader, SerialisesInKeyOrder) {
  // launch_digest comes before image_digest, which is not alphabetical, so a JSON type that sorts
  // its keys would break this. The blanks around "i" are kept as given.
  EXPECT_EQ(serialize_measurement(MeasurementLaunchDigest{"L", " i "}).dump(),
            R"({"kind":"launch_digest","launch_digest":"L","image_digest":" i "})");
  EXPECT_EQ(serialize_measurement(MeasurementMrenclave{"v"}).dump(), R"({"kind":"mrenclave","value":"v"})");
}

TEST(EdgeManifestReader, DefaultsAndRowForms) {
  // The first region is an array without a retired list, and its release row stops after six of
  // eight elements, with the policy hash fifth and the measurement sixth. The second region is an
  // object and uses an explicit null for notes.
  const std::string manifest = R"({
    "schema":"s","key_id":"k","published_at":"p","epoch":18446744073709551615,"not_after":"n",
    "manifest_url":null,"unknown":{"deep":[1]},
    "policy":{"reject_debug":false,"max_quote_age_ms":5},
    "regions":[
      ["eu",["a.example"],[["1.0.0","c",["snp_report"],null,"ph",["mrenclave","v"]]]],
      {"region":"us","hostnames":[],"active":[],"retired":[{"build_version":"b","code_hash":"c","quote_formats":[],
        "measurement":{"kind":"mrenclave","value":"v"},"notes":null}]}
    ]})";
  auto m = read_zentora_edge_manifest(manifest);
  ASSERT_TRUE(m.ok()) << m.error_message();
  // This is 2^64 - 1, the largest u64. Reading it through a signed integer or a double would lose
  // the value.
  EXPECT_EQ(m->epoch, 18446744073709551615ULL);
  // The manifest omits this field, so the default of 30 days applies.
  EXPECT_EQ(m->retired_grace_period_days, 30U);
  EXPECT_FALSE(m->manifest_url.has_value());
  // Both flags are absent from the policy object and default to true, so leaving one out keeps the
  // requirement on.
  EXPECT_TRUE(m->policy.require_session_spki_bind);
  EXPECT_TRUE(m->policy.require_runtime_policy_pin);
  // A region that leaves out retired gets an empty list.
  EXPECT_TRUE(m->regions[0].retired.empty());
  EXPECT_EQ(m->regions[0].active[0].policy_hash, "ph");
  EXPECT_FALSE(m->regions[0].active[0].golden_version.has_value());
  // For an optional field an explicit null reads the same as leaving it out.
  EXPECT_FALSE(m->regions[1].retired[0].notes.has_value());
  EXPECT_FALSE(m->next_key.has_value());

  // The row has three elements but the error says length 5. The optional fourth and fifth may be
  // missing, so the reader fails only at index 5, the required measurement.
  auto short_row = read_zentora_edge_manifest(
      R"({"schema":"s","key_id":"k","published_at":"p","epoch":1,"not_after":"n","policy":{"reject_debug":true,"max_quote_age_ms":1},
          "regions":[{"region":"r","hostnames":[],"active":[["1","c",[]]]}]})");
  ASSERT_FALSE(short_row.ok());
  EXPECT_TRUE(short_row.error_message().starts_with("invalid length 5, expected struct EdgeRelease with 8 elements"))
      << short_row.error_message();

  // The default for retired covers only an absent field. A null is a value of the wrong type and
  // is refused, unlike the null accepted for optional fields such as notes.
  auto null_retired = read_zentora_edge_manifest(
      R"({"schema":"s","key_id":"k","published_at":"p","epoch":1,"not_after":"n","policy":{"reject_debug":true,"max_quote_age_ms":1},
          "regions":[{"region":"r","hostnames":[],"active":[],"retired":null}]})");
  ASSERT_FALSE(null_retired.ok());
  EXPECT_TRUE(null_retired.error_message().starts_with("invalid type: null, expected a sequence"));

  // A quoted number is not converted. The document also lacks later required fields, but the type
  // error at epoch is met first.
  auto bad_epoch = read_zentora_edge_manifest(R"({"schema":"s","key_id":"k","published_at":"p","epoch":"1"})");
  ASSERT_FALSE(bad_epoch.ok());
  EXPECT_TRUE(bad_epoch.error_message().starts_with("invalid type: string \"1\", expected u64"));
}

TEST(GithubReleaseReader, Forms) {
  // Array and object rows may be mixed in one list. The size member is not part of the record and
  // is skipped.
  auto r = read_github_release(R"({"tag_name":"v1","html_url":"h","assets":[["SHA256SUMS","u"],{"name":"n","browser_download_url":"b","size":3}]})");
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(r->assets.size(), 2U);
  EXPECT_EQ(r->assets[0].name, "SHA256SUMS");
  // html_url is required, so null is refused instead of being read as absent.
  auto bad = read_github_release(R"({"tag_name":"v1","html_url":null,"assets":[]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error_message().starts_with("invalid type: null, expected a string"));
}

TEST(JsonReader, RejectsInvalidUtf8InStrings) {
  // The byte 0xff cannot occur in UTF-8, so the string is refused even though the JSON around it
  // is well formed.
  auto r = read_github_release("{\"tag_name\":\"\xff\",\"html_url\":\"h\",\"assets\":[]}");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error_message().starts_with("invalid unicode code point")) << r.error_message();
}

}  // namespace
}  // namespace zentora_attest

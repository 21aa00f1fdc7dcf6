// Signed manifests with a test key injected through ManifestContext (never the pinned value),
// the timestamp and signature-text rules, and rollback against the epoch floor.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cctype>
#include <map>

#include "http_test_server.hpp"
#include "test_signer.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/codec.hpp"
#include "zentora_attest/epoch_floor.hpp"
#include "zentora_attest/manifest.hpp"

namespace zentora_attest {
namespace {

using nlohmann::json;
using testing::signer;

constexpr std::int64_t kNow = 1'748'779'200;  // 2025-06-01T12:00:00Z
// 64 lowercase hex digits, the form that an active release's policy_hash must have.
const std::string kPolicyHash(64, 'a');

// Swaps the pinned key for the test signer's public key and freezes the clock at kNow, so
// signatures made here verify and expiry has a fixed reference point.
ManifestContext test_context() {
  ManifestContext ctx;
  ctx.pinned_key_hex = signer().public_hex;
  ctx.now = [] { return kNow; };
  return ctx;
}

// Returns a manifest that passes the checks at kNow, since not_after lies a month later. An
// override replaces a whole top-level value and is not merged, so a caller that changes one policy
// entry must repeat the others. Nested fields are edited on the returned object.
json edge_manifest(std::map<std::string, json> overrides = {}) {
  json release = {{"build_version", "1.4.2"},
                  {"code_hash", std::string(64, 'c')},
                  {"quote_formats", {"snp_report"}},
                  {"golden_version", "g-1"},
                  {"policy_hash", kPolicyHash},
                  {"measurement", {{"kind", "launch_digest"}, {"launch_digest", std::string(64, 'd')},
                                   {"image_digest", std::string(64, 'e')}}}};
  json manifest = {{"schema", "quorvel-zentora-edge-manifest/v1"},
                   {"key_id", "zentora-attestation-v1"},
                   {"published_at", "2025-05-01T00:00:00Z"},
                   {"epoch", 7},
                   {"not_after", "2025-07-01T00:00:00Z"},
                   {"policy", {{"reject_debug", true}, {"max_quote_age_ms", 60000}}},
                   {"regions", {{{"region", "eu"}, {"hostnames", {"edge.example"}}, {"active", {release}}}}}};
  for (auto& [k, v] : overrides) manifest[k] = v;
  return manifest;
}

// The signature is a function of the manifest text, so a row can sign its own manifest and then
// spoil the result in one particular way.
struct SignedCase {
  const char* name;
  std::string manifest;
  std::function<std::string(const std::string&)> signature;
  const char* expected;  // empty: passes
};

TEST(SignedEdgeManifest, Table) {
  // Signatures cover exact bytes, so the dumped string is what gets signed and verified; a changed
  // manifest needs a new dump and a new signature.
  const std::string good = edge_manifest().dump();
  auto sign = [](const std::string& m) { return signer().sign(m); };
  // Rows up to ShortSignature vary the signature text, and the later ones sign correctly so that
  // the content decides. A signature is 64 bytes or 128 digits: dropping one digit leaves an odd
  // 127, dropping two leaves 63 whole bytes. The schema comparison is case-sensitive. A manifest
  // expires only after its not_after second, so 11:59:59 fails at 12:00:00 and 12:00:00 passes.
  // "not json" fails at column 2 because its "n" is taken as the start of null.
  const SignedCase cases[] = {
      {"Good", good, sign, ""},
      {"GoodUpperCaseWrapped", good,
       [](const std::string& m) {
         std::string s = signer().sign(m);
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         // Edge signatures may be wrapped: the line break in the middle and the one at the end are
         // both dropped, and upper-case digits are accepted. The ceremony check further down
         // refuses the inner break.
         return s.substr(0, 64) + "\r\n" + s.substr(64) + "\n";
       },
       ""},
      {"SignatureOfOtherBytes", good, [](const std::string& m) { return signer().sign(m + "\n"); },
       "manifest: Ed25519 signature invalid"},
      {"FlippedSignatureDigit", good,
       [](const std::string& m) {
         std::string s = signer().sign(m);
         // Swaps one hex digit for another, so length and alphabet stay valid and only the
         // cryptographic check can fail.
         s[10] = s[10] == '0' ? '1' : '0';
         return s;
       },
       "manifest: Ed25519 signature invalid"},
      {"TabInSignature", good, [](const std::string& m) {
         std::string s = signer().sign(m);
         // A tab is not dropped the way line breaks are; it counts as an invalid digit, and the
         // message shows it in escaped form.
         s[4] = '\t';
         return s;
       },
       "manifest: sig hex: Invalid character '\\t' at position 4"},
      {"OddDigits", good, [](const std::string& m) { return signer().sign(m).substr(1); },
       "manifest: sig hex: Odd number of digits"},
      {"ShortSignature", good, [](const std::string& m) { return signer().sign(m).substr(2); },
       "manifest: signature must be 64 bytes"},
      {"WrongSchema", edge_manifest({{"schema", "Quorvel-zentora-edge-manifest/v1"}}).dump(), sign,
       "manifest: unsupported schema Quorvel-zentora-edge-manifest/v1"},
      {"WrongKeyId", edge_manifest({{"key_id", "zentora-attestation-v2"}}).dump(), sign,
       "manifest: unexpected key_id zentora-attestation-v2 (pinned zentora-attestation-v1)"},
      {"Expired", edge_manifest({{"not_after", "2025-06-01T11:59:59Z"}}).dump(), sign,
       "manifest: manifest expired at 2025-06-01T11:59:59Z"},
      {"ExpiresThisSecond", edge_manifest({{"not_after", "2025-06-01T12:00:00Z"}}).dump(), sign, ""},
      {"NotJson", "not json", sign, "manifest: json: expected ident at line 1 column 2"},
      {"PinOff",
       edge_manifest({{"policy", {{"reject_debug", true}, {"max_quote_age_ms", 1}, {"require_runtime_policy_pin", false}}}})
           .dump(),
       sign, "manifest: policy.require_runtime_policy_pin must be true"},
  };
  for (const auto& c : cases) {
    auto verified = verify_pinned_manifest_signature(c.manifest, c.signature(c.manifest), test_context());
    if (std::string(c.expected).empty()) {
      ASSERT_TRUE(verified.ok()) << c.name << ": " << verified.error_message();
      EXPECT_EQ(verified->key_id, "zentora-attestation-v1");
      // The result keeps the text exactly as it was signed, not a re-serialized copy.
      EXPECT_EQ(verified->raw_bytes, c.manifest);
    } else {
      ASSERT_FALSE(verified.ok()) << c.name;
      EXPECT_EQ(verified.error_message(), c.expected) << c.name;
    }
  }
}

TEST(SignedEdgeManifest, ThePinnedKeyRefusesTestSignatures) {
  const std::string manifest = edge_manifest().dump();
  // The key is left at its default. The manifest and signature are the same kind that pass under
  // test_context(), so the key alone causes the refusal.
  ManifestContext pinned;  // the build's pinned key
  pinned.now = [] { return kNow; };
  auto verified = verify_pinned_manifest_signature(manifest, signer().sign(manifest), pinned);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error_message(), "manifest: Ed25519 signature invalid");
}

TEST(SignedEdgeManifest, ActiveReleaseNeedsLowercasePolicyHash) {
  json m = edge_manifest();
  // Still 64 hex digits, but upper case, which the edge signature text may use and a policy hash
  // may not.
  m["regions"][0]["active"][0]["policy_hash"] = std::string(64, 'A');
  // The retired copy has no policy_hash at all, yet the error reported is the one about the active
  // release.
  m["regions"][0]["retired"] = json::array({m["regions"][0]["active"][0]});
  m["regions"][0]["retired"][0].erase("policy_hash");
  // This check takes the text without a signature, so m can be edited freely between calls without
  // signing again.
  auto checked = check_edge_manifest(m.dump(), test_context());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error_message(),
            "manifest: active release 1.4.2 in region eu: policy_hash must be 64 lowercase hexadecimal characters");
  // A missing hash has a message of its own, separate from a malformed one. The policy here does
  // not mention require_runtime_policy_pin, so the hash is required by default.
  m["regions"][0]["active"][0].erase("policy_hash");
  checked = check_edge_manifest(m.dump(), test_context());
  EXPECT_EQ(checked.error_message(), "manifest: active release 1.4.2 in region eu: policy_hash required by manifest policy");
}

TEST(SignedEdgeManifest, FetchedFromAServerWithItsDetachedSignature) {
  const std::string manifest = edge_manifest().dump();
  const std::string sig = signer().sign(manifest);
  // The plan follows the order of the fetches: the manifest first, then its signature.
  testing::HttpTestServer server(json::array(
      {{{"status", 200}, {"body_hex", quorvel::codec::hex_encode(quorvel::codec::as_bytes(manifest))}},
       {{"status", 200}, {"body_hex", quorvel::codec::hex_encode(quorvel::codec::as_bytes(sig))}}}));
  const std::string url = server.origin() + "/.well-known/quorvel/zentora-attestation/global/manifest.json";
  auto verified = fetch_edge_manifest_with_signature(url, test_context());
  ASSERT_TRUE(verified.ok()) << verified.error_message();
  EXPECT_EQ(verified->manifest.epoch, 7U);
  // The signature address is derived from the manifest's own by changing the file name, so the
  // caller supplies a single URL.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/.well-known/quorvel/zentora-attestation/global/manifest.json",
                                                         "/.well-known/quorvel/zentora-attestation/global/manifest.sig"}));
}

TEST(SignedEdgeManifest, MissingManifestIsAnHttpError) {
  testing::HttpTestServer server(json::array({{{"status", 404}}}));
  const std::string url = server.origin() + "/m/manifest.json";
  auto verified = fetch_edge_manifest_with_signature(url, test_context());
  ASSERT_FALSE(verified.ok());
  // The URL appears twice because the prefix names the request and the inner error text names the
  // URL again.
  EXPECT_EQ(verified.error_message(), "http: GET " + url + ": " + url + ": status code 404");
}

TEST(SignedEdgeManifest, LocalFiles) {
  char dir[] = "/tmp/zentora-manifest-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path root(dir);
  const std::string manifest = edge_manifest().dump();
  ASSERT_TRUE(quorvel::write_file_atomically(root / "manifest.json", manifest).ok());
  // The line break at the end, usual in a text file, does not disturb the signature.
  ASSERT_TRUE(quorvel::write_file_atomically(root / "manifest.sig", signer().sign(manifest) + "\n").ok());
  auto verified = load_local_manifest_files((root / "manifest.json").string(), (root / "manifest.sig").string(),
                                            test_context());
  EXPECT_TRUE(verified.ok()) << verified.error_message();
  // The signature file does exist, so the error can only come from the missing manifest.
  auto missing = load_local_manifest_files((root / "nope.json").string(), (root / "manifest.sig").string(),
                                           test_context());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error_message().starts_with("io: ")) << missing.error_message();
  std::filesystem::remove_all(root);
}

TEST(SignedEdgeManifest, RollbackUnderTheFloorIsRefused) {
  char dir[] = "/tmp/zentora-rollback-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  // Captures the folder as a std::string copy. The floor path below and persist_epoch_floor both
  // use this lookup, which keeps them on the same file.
  const auto env = [d = std::string(dir)](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR") return d;
    return std::nullopt;
  };
  const auto floor = epoch_floor_file_path("zentora-edge", env);
  // Epoch 9 accepted first, then the older epoch 7 comes back.
  const std::string newer = edge_manifest({{"epoch", 9}}).dump();
  auto accepted = verify_pinned_manifest_signature(newer, signer().sign(newer), test_context());
  ASSERT_TRUE(accepted.ok());
  // No floor exists yet, so epoch 9 passes; persisting it afterwards is what creates the floor.
  ASSERT_TRUE(check_epoch_floor("zentora-edge", accepted->manifest.epoch, floor).ok());
  ASSERT_TRUE(persist_epoch_floor("zentora-edge", accepted->manifest.epoch, env).ok());

  const std::string older = edge_manifest().dump();
  auto replayed = verify_pinned_manifest_signature(older, signer().sign(older), test_context());
  // The older manifest is correctly signed and not expired, so verification accepts it.
  // Verification does not consult the floor: a caller has to run check_epoch_floor itself, and
  // here that is the only step that stops epoch 7.
  ASSERT_TRUE(replayed.ok());
  auto check = check_epoch_floor("zentora-edge", replayed->manifest.epoch, floor);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error_message(), "policy: zentora-edge epoch 7 is below persisted floor 9 (RB-04)");
  std::filesystem::remove_all(dir);
}

TEST(GoldenAndCeremony, SchemaAndKeyId) {
  // The values "x" and "y" are not timestamps, and verification passes all the same, so it does
  // not parse these two fields. The null gateway role must read as absent.
  json golden = {{"schema", "quorvel-golden-digests-manifest/v1"}, {"key_id", "golden-digests-v1"},
                 {"published_at", "x"}, {"epoch", 3}, {"not_after", "y"},
                 {"roles", {{"zentora", {{"backends", {{"sev-snp-cvm", {{"active", {{{"golden_version", "g-1"}}}}}}}}}}, {"gateway", nullptr}}}};
  std::string bytes = golden.dump();
  auto ok = verify_golden_signature(bytes, signer().sign(bytes), test_context());
  ASSERT_TRUE(ok.ok()) << ok.error_message();
  EXPECT_EQ(ok->roles.zentora->backends.at("sev-snp-cvm").active[0].golden_version, "g-1");
  EXPECT_FALSE(ok->roles.gateway.has_value());
  golden["key_id"] = "zentora-attestation-v1";
  // Dumped and signed again after the edit, so the key_id is what fails and not the signature.
  bytes = golden.dump();
  auto wrong = verify_golden_signature(bytes, signer().sign(bytes), test_context());
  EXPECT_EQ(wrong.error_message(), "manifest: unexpected golden key_id zentora-attestation-v1 (want golden-digests-v1)");

  json ceremony = {{"schema", "quorvel-zentora-tls-ceremony/v1"}, {"key_id", "zentora-attestation-v1"},
                   {"published_at", "x"}, {"epoch", 1}, {"not_after", "y"}, {"hostnames", {"edge.example"}}};
  bytes = ceremony.dump();
  EXPECT_TRUE(verify_ceremony_signature(bytes, signer().sign(bytes), test_context()).ok());
  auto read = check_ceremony_manifest(bytes);
  ASSERT_TRUE(read.ok()) << read.error_message();
  // The manifest has no "active" entry, which reads as an empty list and not as an error.
  EXPECT_TRUE(read->active.empty());
  ceremony["schema"] = "other";
  EXPECT_EQ(check_ceremony_manifest(ceremony.dump()).error_message(), "manifest: unsupported ceremony schema other");
}

// The ceremony's own signature rules: only the ends of the text are trimmed, and every failure
// reads as the signature library words it.
TEST(CeremonySignature, TextsAndFailures) {
  // Written out as a literal, so the signed bytes are fixed here and do not depend on how a JSON
  // library orders keys.
  const std::string bytes =
      R"({"schema":"quorvel-zentora-tls-ceremony/v1","key_id":"zentora-attestation-v1","published_at":"x","epoch":1,"not_after":"y","hostnames":[]})";
  const std::string sig = signer().sign(bytes);
  std::string upper = sig;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // S raised by the group order: the same point equation, but not a canonical scalar.
  const std::string high_s = [&] {
    // An Ed25519 signature is the point R in bytes 0 to 31 followed by the scalar S in bytes 32 to
    // 63, so only the second half is changed.
    auto raw = *quorvel::codec::hex_decode(sig);
    // The group order, 2^252 plus a smaller term, with its lowest byte first like S itself.
    const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    unsigned carry = 0;
    // Adds byte by byte with a carry: 0xff + 0xed is 0x1ec, which stores 0xec and carries 1. S is
    // below the order, so the sum is under 2^254 and nothing is carried out of the last byte.
    for (int i = 0; i < 32; ++i) {
      const unsigned sum = raw[32 + i] + order[i] + carry;
      raw[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
    return quorvel::codec::hex_encode(raw);
  }();
  // Changes the pinned key alone, so the rows that use it keep a correct signature and message.
  auto with_key = [](std::string key) {
    ManifestContext ctx = test_context();
    ctx.pinned_key_hex = std::move(key);
    return ctx;
  };
  // The length is checked before the digits: one line break inside makes 129 characters and is
  // reported as odd, while CR LF or two spaces make 130 and are reported by character at position
  // 64. An empty text is valid hex for zero bytes, so it fails as a wrong length, just as 126
  // digits do with 63 bytes. For the pinned key, 63 digits plus "g" has the right length but a bad
  // last digit, and 62 digits give only 31 bytes.
  struct Case {
    const char* name;
    std::string signature;
    ManifestContext ctx;
    std::string message;
    const char* expected;  // empty: verifies
  } cases[] = {
      {"trailing line break", sig + "\n", test_context(), bytes, ""},
      {"upper case", upper, test_context(), bytes, ""},
      {"line break inside", sig.substr(0, 64) + "\n" + sig.substr(64), test_context(), bytes,
       "manifest: ceremony sig hex: Odd number of digits"},
      {"CR LF inside", sig.substr(0, 64) + "\r\n" + sig.substr(64), test_context(), bytes,
       "manifest: ceremony sig hex: Invalid character '\\r' at position 64"},
      {"spaces inside", sig.substr(0, 64) + "  " + sig.substr(64), test_context(), bytes,
       "manifest: ceremony sig hex: Invalid character ' ' at position 64"},
      {"127 digits", sig.substr(0, 127), test_context(), bytes, "manifest: ceremony sig hex: Odd number of digits"},
      {"126 digits", sig.substr(0, 126), test_context(), bytes, "manifest: ceremony sig: signature error"},
      {"empty", "", test_context(), bytes, "manifest: ceremony sig: signature error"},
      {"one more byte signed", sig, test_context(), bytes + " ",
       "manifest: ceremony signature: signature error: Verification equation was not satisfied"},
      {"scalar not canonical", high_s, test_context(), bytes,
       "manifest: ceremony signature: signature error: Cannot use scalar with high-bit set"},
      {"pinned key not hex", sig, with_key(std::string(63, 'a') + "g"), bytes,
       "manifest: pinned pubkey: Invalid character 'g' at position 63"},
      {"pinned key short", sig, with_key(std::string(62, 'a')), bytes, "manifest: pinned pubkey length"},
      // y = 2 has no x on the curve.
      {"pinned key no point", sig, with_key("02" + std::string(62, '0')), bytes,
       "manifest: pubkey: signature error: Cannot decompress Edwards point"},
  };
  for (const auto& c : cases) {
    const auto st = verify_ceremony_signature(c.message, c.signature, c.ctx);
    // Success is mapped to an empty string, so one comparison covers passing and failing rows and
    // a mismatch prints the real message.
    EXPECT_EQ(st.ok() ? std::string() : st.error_message(), c.expected) << c.name;
  }
}

TEST(ManifestText, SignatureUrl) {
  // The name is swapped only when the URL ends in exactly manifest.json, in lower case; otherwise
  // .sig is appended to the whole text, even after a query.
  EXPECT_EQ(detached_signature_url("https://w/zentora-attestation/global/manifest.json"),
            "https://w/zentora-attestation/global/manifest.sig");
  EXPECT_EQ(detached_signature_url("https://w/golden-digests.json"), "https://w/golden-digests.json.sig");
  EXPECT_EQ(detached_signature_url("https://w/manifest.json?v=2"), "https://w/manifest.json?v=2.sig");
  EXPECT_EQ(detached_signature_url("https://w/Manifest.JSON"), "https://w/Manifest.JSON.sig");
  // With two occurrences, the first is replaced and the last stays.
  EXPECT_EQ(detached_signature_url("https://w/manifest.json/copy/manifest.json"),
            "https://w/manifest.sig/copy/manifest.json");
}

TEST(ManifestText, Timestamps) {
  const std::uint64_t base = 1'748'779'200;  // 2025-06-01T12:00:00Z
  struct Case {
    const char* text;
    // Optional because 0 is a valid result, the one for 1970-01-01T00:00:00Z, and cannot stand for
    // failure.
    std::optional<std::uint64_t> seconds;
    const char* error;
  };
  // A fraction is dropped without being checked, so .xyz passes. Plus signs are accepted: 01:02:03
  // is 3723 seconds into the day, 39477 before noon, hence 1748739723. A fourth date part is
  // ignored. Dates out of range roll over: month 13 becomes the next January, 30 February becomes
  // 2 March, and day 0 is the last day of the month before. The T and the Z must be upper case,
  // and a numeric offset is refused even when it is zero.
  const Case cases[] = {
      {"2025-06-01T12:00:00Z", base, nullptr},
      {"  2025-06-01T12:00:00.999Z ", base, nullptr},
      {"2025-06-01T12:00:00.xyzZ", base, nullptr},
      {"+2025-+06-+01T+01:+02:+03Z", 1'748'739'723, nullptr},
      {"2025-06-01-07T12:00:00Z", base, nullptr},
      {"2025-13-01T00:00:00Z", 1'767'225'600, nullptr},  // 2026-01-01
      {"2025-02-30T00:00:00Z", 1'740'873'600, nullptr},  // 2025-03-02
      {"2025-01-00T00:00:00Z", 1'735'603'200, nullptr},  // 2024-12-31
      {"1970-01-01T00:00:00Z", 0, nullptr},
      {"1969-12-31T23:59:59Z", std::nullopt, "manifest: timestamp before epoch"},
      {"2025-06-01T12:00:00+00:00", std::nullopt, "manifest: bad timestamp 2025-06-01T12:00:00+00:00"},
      {"2025-06-01 12:00:00Z", std::nullopt, "manifest: bad timestamp 2025-06-01 12:00:00Z"},
      {"2025-06-01t12:00:00z", std::nullopt, "manifest: bad timestamp 2025-06-01t12:00:00z"},
      {"2025-06-01T12:00Z", std::nullopt, "manifest: bad second"},
      {"2025-06T12:00:00Z", std::nullopt, "manifest: bad day"},
      {"-2025-06-01T12:00:00Z", std::nullopt, "manifest: bad year"},
  };
  for (const auto& c : cases) {
    auto seconds = parse_manifest_timestamp(c.text);
    // Rows with a value must parse to exactly that second; the others must fail with exactly their
    // message.
    if (c.seconds) {
      ASSERT_TRUE(seconds.ok()) << c.text << ": " << seconds.error_message();
      EXPECT_EQ(*seconds, *c.seconds) << c.text;
    } else {
      ASSERT_FALSE(seconds.ok()) << c.text;
      EXPECT_EQ(seconds.error_message(), c.error) << c.text;
    }
  }
}

TEST(ManifestText, PublicKeyHex) {
  // The build's own pinned key has to pass the same parser.
  EXPECT_TRUE(parse_ed25519_public_key_hex(pinned_manifest_key_hex()).ok());
  // Three separate failures: an odd count of digits, an even count with a character that is not
  // hex, and valid hex that decodes to two bytes instead of 32.
  EXPECT_EQ(parse_ed25519_public_key_hex("abc").error_message(), "manifest: Odd number of digits");
  EXPECT_EQ(parse_ed25519_public_key_hex("zz").error_message(), "manifest: Invalid character 'z' at position 0");
  EXPECT_EQ(parse_ed25519_public_key_hex("abcd").error_message(), "manifest: public key must be 32 bytes");
}

}  // namespace
}  // namespace zentora_attest

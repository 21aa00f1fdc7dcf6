// Host lookup in the edge manifest, ceremony rows, golden rows, and the loaders' sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "http_test_server.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/codec.hpp"
#include "test_signer.hpp"
#include "zentora_attest/allowlists.hpp"

namespace zentora_attest {
namespace {

// A fixed clock lets the cases place a retirement date one second to either side of the grace
// limit and get the same result on each run.
constexpr std::int64_t kNow = 1'748'779'200;  // 2025-06-01T12:00:00Z
const std::string kHash(64, 'a');

ManifestContext at_now() {
  ManifestContext ctx;
  ctx.pinned_key_hex = testing::signer().public_hex;
  ctx.now = [] { return kNow; };
  return ctx;
}

// Formats in UTC with gmtime_r, because the literal Z in the pattern claims UTC and localtime
// would shift the value by the machine's zone. For example, 0 gives 1970-01-01T00:00:00Z, which is
// 20 characters and fits the buffer with its terminator.
std::string timestamp(std::int64_t unix_seconds) {
  const auto t = static_cast<time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Builds a release that agrees with the defaults of Claims in build, code hash, policy hash,
// measurement and format. A case can then spoil one property and know that it alone decides the
// outcome.
EdgeRelease row(std::string build = "1.0.0") {
  EdgeRelease r;
  r.build_version = std::move(build);
  r.code_hash = kHash;
  r.quote_formats = {"sgx_dcap_ecdsa"};
  r.policy_hash = kHash;
  r.measurement = MeasurementMrenclave{kHash};
  return r;
}

// The default of 30 days is 2,592,000 seconds. The cases on the limit below compute their dates
// from the same 30, so change both together.
ZentoraEdgeManifest manifest_with(std::vector<ManifestRegion> regions, std::uint64_t grace_days = 30) {
  ZentoraEdgeManifest m;
  m.regions = std::move(regions);
  m.retired_grace_period_days = grace_days;
  return m;
}

// What an edge says about itself, with defaults that match row(). The table overrides single
// fields with designated initializers, which must follow the declaration order here, so reordering
// the members breaks the cases that set several.
struct Claims {
  std::string host = "edge.example";
  std::string build = "1.0.0";
  std::string code = kHash;
  Measurement measurement = MeasurementMrenclave{kHash};
  QuoteFormat format = QuoteFormat::SgxDcapEcdsa;
  std::optional<std::string> policy = kHash;
};

// Flattens the result into one string so that the table can compare success and failure alike.
// Success reads "ok" plus the build of each returned row in order, with its note after a slash.
// The note tells apart rows that share a build, as in "ok 1.0.0/a 1.0.0/r".
std::string lookup(const ZentoraEdgeManifest& m, const Claims& c = {}) {
  auto rows = lookup_edge_manifest_host(m, c.host, c.build, c.code, c.measurement, c.format, c.policy, at_now());
  if (!rows) return rows.error_message();
  std::string out = "ok";
  for (const auto* r : *rows) out += " " + r->build_version + (r->notes ? "/" + *r->notes : "");
  return out;
}

TEST(EdgeHostLookup, Table) {
  // Differs from kHash only in letter case, so a case that uses it tests the comparison of digests
  // and nothing else.
  const auto upper = [] { std::string s = kHash; for (auto& c : s) c = 'A'; return s; }();
  // Puts a date and a note on an otherwise matching row. The same helper fills both the active and
  // the retired list, since a row's date is judged in either.
  const auto retired_row = [](std::int64_t retired_at, const char* note) {
    EdgeRelease r = row();
    r.retired_at = timestamp(retired_at);
    r.notes = note;
    return r;
  };
  struct Case {
    const char* name;
    ZentoraEdgeManifest manifest;
    Claims claims;
    std::string expected;
  };
  // One text covers a mismatch in build, code hash, measurement, policy hash or quote format, so
  // the caller can't tell from it which claim failed. A host that no region lists gets a different
  // message.
  const std::string not_listed = "policy: edge measurement/build/code_hash/policy_hash not on allowlist for this hostname";
  // Regions are written as name, hostnames, active rows, retired rows. Hosts match without regard
  // to case, but a trailing dot or a wildcard is taken literally. The search ends at the first
  // region that lists the host, even if a later one has the right row. A bad date fails the lookup
  // when its row matches otherwise, and is harmless on a row of another build. In the overflow
  // case the grace in seconds exceeds 64 bits; wrapped to a signed value it would be -86,400 and
  // would wrongly expire the row.
  std::vector<Case> cases = {
      {"capital host in the region", manifest_with({{"eu", {"EDGE.example"}, {row()}, {}}}), {}, "ok 1.0.0"},
      {"capital host asked", manifest_with({{"eu", {"edge.example"}, {row()}, {}}}), {.host = "Edge.Example"}, "ok 1.0.0"},
      {"trailing dot", manifest_with({{"eu", {"edge.example."}, {row()}, {}}}), {}, "policy: hostname edge.example not in manifest"},
      {"wildcard", manifest_with({{"eu", {"*.example"}, {row()}, {}}}), {.host = "Edge.example"}, "policy: hostname Edge.example not in manifest"},
      {"first region only", manifest_with({{"eu", {"edge.example"}, {row("2.0.0")}, {}}, {"us", {"edge.example"}, {row()}, {}}}), {}, not_listed},
      {"build case differs", manifest_with({{"eu", {"edge.example"}, {row("1.0.0-RC")}, {}}}), {.build = "1.0.0-rc"}, not_listed},
      {"digests in capitals match", manifest_with({{"eu", {"edge.example"}, {row()}, {}}}),
       {.code = upper, .measurement = MeasurementMrenclave{upper}, .policy = upper}, "ok 1.0.0"},
      {"other measurement kind", manifest_with({{"eu", {"edge.example"}, {row()}, {}}}),
       {.measurement = MeasurementLaunchDigest{kHash, kHash}}, not_listed},
      {"format in capitals", [] { auto r = row(); r.quote_formats = {"SGX_DCAP_ECDSA"}; return manifest_with({{"eu", {"edge.example"}, {r}, {}}}); }(), {}, not_listed},
      {"no formats", [] { auto r = row(); r.quote_formats = {}; return manifest_with({{"eu", {"edge.example"}, {r}, {}}}); }(), {}, not_listed},
      {"row without policy hash", [] { auto r = row(); r.policy_hash.reset(); return manifest_with({{"eu", {"edge.example"}, {r}, {}}}); }(),
       {.policy = std::nullopt}, not_listed},
      {"edge without policy hash", manifest_with({{"eu", {"edge.example"}, {row()}, {}}}), {.policy = std::nullopt}, not_listed},
      {"retired exactly at the grace limit", manifest_with({{"eu", {"edge.example"}, {}, {retired_row(kNow - 30 * 86'400, "r")}}}), {}, "ok 1.0.0/r"},
      {"retired one second past the limit", manifest_with({{"eu", {"edge.example"}, {}, {retired_row(kNow - 30 * 86'400 - 1, "r")}}}), {}, not_listed},
      {"grace that overflows", manifest_with({{"eu", {"edge.example"}, {}, {retired_row(0, "r")}}}, std::numeric_limits<std::uint64_t>::max() / 2), {}, "ok 1.0.0/r"},
      {"active row past its retirement", manifest_with({{"eu", {"edge.example"}, {retired_row(kNow - 40 * 86'400, "a")}, {}}}), {}, not_listed},
      {"retired row without retired_at", [] { auto r = row(); r.notes = "r"; return manifest_with({{"eu", {"edge.example"}, {}, {r}}}); }(), {}, "ok 1.0.0/r"},
      {"bad retired_at of a matching row", [] { auto r = row(); r.retired_at = "yesterday"; return manifest_with({{"eu", {"edge.example"}, {r, row()}, {}}}); }(), {},
       "manifest: bad timestamp yesterday"},
      {"bad retired_at of another build", [] { auto r = row("9"); r.retired_at = "yesterday"; return manifest_with({{"eu", {"edge.example"}, {r, row()}, {}}}); }(), {}, "ok 1.0.0"},
      {"active before retired", [] { auto a = row(); a.notes = "a"; auto r = row(); r.notes = "r"; return manifest_with({{"eu", {"edge.example"}, {a}, {r}}}); }(), {}, "ok 1.0.0/a 1.0.0/r"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.manifest, c.claims), c.expected) << c.name;
}

// Ceremony rows are found by TLS key digest alone, so these cases vary the spelling of the key and
// the retirement date.
TEST(CeremonyRowLookup, Table) {
  // The arguments come in a different order from the struct's members: the id is last here but
  // first in CeremonyRelease. The id serves as the expected value in the table below.
  const auto ceremony_row = [](std::string spki, std::optional<std::string> retired_at, std::string id) {
    return CeremonyRelease{std::move(id), std::move(spki), "g1", "p", std::nullopt, std::move(retired_at)};
  };
  const std::string lower(64, 'b');
  const std::string upper(64, 'B');
  CeremonyManifest m;
  m.retired_grace_period_days = 30;
  // The key is stored in small letters and looked up as capitals with a line break after it, so
  // both case and surrounding blanks must be ignored.
  m.active = {ceremony_row(lower, std::nullopt, "active")};
  // Two rows share the key of c digits. The first has a date that can't be parsed and is passed
  // over, so the second, retired one day ago, is found. This differs from the edge lookup, where a
  // bad date on a matching row is an error. The next two rows sit exactly at the 30-day limit and
  // one second past it, and only the former is still found.
  m.retired = {ceremony_row(std::string(64, 'c'), "not a time", "unreadable"), ceremony_row(std::string(64, 'c'), timestamp(kNow - 86'400), "yesterday"),
               ceremony_row(upper.substr(0, 63) + "D", timestamp(kNow - 30 * 86'400), "edge of grace"),
               ceremony_row(std::string(64, 'e'), timestamp(kNow - 30 * 86'400 - 1), "past grace"),
               ceremony_row(std::string(64, 'f'), std::nullopt, "no retired_at"), ceremony_row("", std::nullopt, "empty")};
  const struct {
    std::string key;
    const char* expected;
  } cases[] = {
      {upper + "\n", "active"},         {std::string(64, 'c'), "yesterday"}, {std::string(63, 'b') + "d", "edge of grace"},
      {std::string(64, 'e'), nullptr},  {std::string(64, 'f'), "no retired_at"}, {"  ", "empty"},
      {std::string(64, '0'), nullptr},
  };
  for (const auto& c : cases) {
    const CeremonyRelease* found = find_ceremony_release(m, c.key, at_now());
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.key;
    } else {
      // ASSERT leaves the test here on null, which keeps the next line from reading through a null
      // pointer.
      ASSERT_NE(found, nullptr) << c.key;
      EXPECT_EQ(found->ceremony_id, c.expected) << c.key;
    }
  }
}

TEST(GoldenRows, LookupAndMatch) {
  // Two fields hold digests: the fifth is compared with the second digest of a launch measurement,
  // the seventh with an MRENCLAVE. The letters i and m aren't hex digits, so a match shows that
  // the values are compared as text and not decoded first.
  GoldenRelease active{"g1", "key_ceremony", {}, {}, std::string(64, 'i'), {}, std::string(64, 'm'), {}, {}, {}};
  GoldenRelease retired{"g2", {}, {}, {}, {}, {}, {}, {}, {}, {}};
  GoldenRoles roles;
  // Only this role is filled in. That separates "engine", a known role with no entry, from
  // "Zentora", which is unknown because role names are case-sensitive. The retired g2 is found as
  // readily as the active g1.
  roles.zentora = GoldenRole{{{"sev-snp-cvm", GoldenBackend{{active}, {retired}}}}};
  const struct {
    const char* role;
    const char* backend;
    const char* version;
    std::string expected;
  } cases[] = {
      {"zentora", "sev-snp-cvm", "g1", "g1"},
      {"zentora", "sev-snp-cvm", "g2", "g2"},
      {"zentora", "sev-snp-cvm", "G1", "policy: golden_version G1 not on allowlist for zentora/sev-snp-cvm"},
      {"Zentora", "sev-snp-cvm", "g1", "policy: unknown golden role Zentora"},
      {"engine", "sev-snp-cvm", "g1", "policy: golden role engine missing"},
      {"zentora", "tdx", "g1", "policy: golden backend tdx missing for zentora"},
  };
  for (const auto& c : cases) {
    auto r = lookup_golden_row(roles, c.role, c.backend, c.version);
    EXPECT_EQ(r ? (*r)->golden_version : r.error_message(), c.expected);
  }
  EXPECT_TRUE(golden_row_matches_measurement(active, MeasurementMrenclave{std::string(64, 'M')}));
  // Case is ignored but blanks are not: one trailing space is enough to miss, unlike in the
  // ceremony key lookup.
  EXPECT_FALSE(golden_row_matches_measurement(active, MeasurementMrenclave{std::string(64, 'm') + " "}));
  EXPECT_TRUE(golden_row_matches_measurement(active, MeasurementLaunchDigest{"anything", std::string(64, 'I')}));
  // A row that carries no digests must match no measurement, rather than count as unrestricted.
  EXPECT_FALSE(golden_row_matches_measurement(retired, MeasurementMrenclave{std::string(64, 'm')}));
}

// ---- Loaders against a local server ----

std::string hex_of(const std::string& text) { return quorvel::codec::hex_encode(quorvel::codec::as_bytes(text)); }

// The signature covers these exact bytes, including the line break and indentation inside the raw
// string. Signing and serving both use this constant, so the layout can change without breaking
// the signature.
const std::string kGolden =
    R"({"schema":"quorvel-golden-digests-manifest/v1","key_id":"golden-digests-v1","published_at":"p","epoch":3,"not_after":"n",
        "roles":{"zentora":{"backends":{"sev-snp-cvm":{"active":[{"golden_version":"g1","tls_key_policy":"key_ceremony"}]}}}}})";
// Leaves out the row lists and the grace period on purpose; the loading test checks that they come
// back as empty and 0.
const std::string kCeremony =
    R"({"schema":"quorvel-zentora-tls-ceremony/v1","key_id":"zentora-attestation-v1","published_at":"p","epoch":1,"not_after":"n","hostnames":["edge.example"]})";

TEST(GoldenLoading, SourcesAndFallback) {
  const std::string sig = testing::signer().sign(kGolden);
  // Code host 404, then the hosted manifest and its signature.
  testing::HttpTestServer server(nlohmann::json::array({{{"status", 404}},
                                                        {{"status", 200}, {"body_hex", hex_of(kGolden)}},
                                                        {{"status", 200}, {"body_hex", hex_of(sig + "\n")}}}));
  // The defaults supply the release tag that appears in the expected paths below, so a new default
  // tag means updating both expectations.
  GoldenOptions o = golden_options_defaults();
  // Both sources point at the one local server, which answers in plan order: the code host gets
  // the 404 and the hosted address gets the manifest and signature. The single request list then
  // shows the order across both.
  o.code_host_origin = server.origin();
  o.hosted_manifest_url = server.origin() + "/.well-known/quorvel/golden/manifest.json";
  auto loaded = load_golden_digests_manifest(o, at_now());
  ASSERT_TRUE(loaded.ok()) << loaded.error_message();
  EXPECT_EQ(loaded->manifest.epoch, 3U);
  // Only the start is compared: it must name the fallback and the URL that failed, while the rest
  // of the HTTP error text stays free to vary.
  EXPECT_TRUE(loaded->trust_source.starts_with("quorvel_fallback (GitHub error: http: GET " + server.origin() +
                                               "/Harnova-AI/quorvel-golden-digests/releases/download/epoch-76-engine-app-0.15.6/golden-digests.json"))
      << loaded->trust_source;
  // After the 404 for the manifest, the code host isn't asked for a signature, so there are three
  // requests and not four.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{
                                   "/Harnova-AI/quorvel-golden-digests/releases/download/epoch-76-engine-app-0.15.6/golden-digests.json",
                                   "/.well-known/quorvel/golden/manifest.json", "/.well-known/quorvel/golden/manifest.sig"}));

  // The blanks check that the tag is trimmed before it is compared; otherwise " latest " would
  // slip past the refusal of a moving tag.
  o.github_tag = " latest ";
  o.prefer_hosted = false;
  auto refused = fetch_golden_manifest_release(o, at_now());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_message(), "manifest: golden releases/latest is refused (RB-04); pass --golden-github-tag epoch-N");

  // The process id keeps parallel runs from sharing a directory.
  const auto dir = std::filesystem::temp_directory_path() / ("golden-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(quorvel::write_file_atomically(dir / "m.json", kGolden).ok());
  ASSERT_TRUE(quorvel::write_file_atomically(dir / "m.sig", sig).ok());
  // The options still carry the refused tag from above. Loading succeeds all the same, which shows
  // that a pair of local paths takes precedence over the remote sources.
  o.local_manifest_path = (dir / "m.json").string();
  o.local_signature_path = (dir / "m.sig").string();
  auto local = load_golden_digests_manifest(o, at_now());
  ASSERT_TRUE(local.ok()) << local.error_message();
  EXPECT_EQ(local->trust_source, "local");
  std::filesystem::remove_all(dir);
}

TEST(CeremonyLoading, SignatureBesideTheManifest) {
  // The server sends this signature with a line break after it, so the loader has to accept
  // trailing whitespace.
  const std::string sig = testing::signer().sign(kCeremony);
  testing::HttpTestServer server(nlohmann::json::array({{{"status", 200}, {"body_hex", hex_of(kCeremony)}},
                                                        {{"status", 200}, {"body_hex", hex_of(sig + "\n")}},
                                                        {{"status", 404}}}));
  CeremonySource source;
  // The signature address is made by replacing manifest.json with manifest.sig wherever it occurs,
  // not just at the end. The doubled name in this URL makes that visible in the request list
  // below.
  source.url = server.origin() + "/manifest.json/x/manifest.json";
  // A manifest path without a signature path must not switch the source to local files. The file
  // doesn't exist, so trying to read it would fail the fetch.
  source.manifest_path = "/nonexistent/only-one-path-is-ignored";
  auto manifest = fetch_ceremony_manifest(source, at_now());
  ASSERT_TRUE(manifest.ok()) << manifest.error_message();
  EXPECT_TRUE(manifest->active.empty());
  EXPECT_EQ(manifest->retired_grace_period_days, 0U);
  source.url = server.origin() + "/missing/manifest.json";
  auto missing = fetch_ceremony_manifest(source, at_now());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_message(), "http: " + server.origin() + "/missing/manifest.json: status code 404");
  // The last fetch adds one entry only: once the manifest request fails, no signature is
  // requested.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/manifest.json/x/manifest.json", "/manifest.sig/x/manifest.sig",
                                                         "/missing/manifest.json"}));
}

// The manifest served is the valid one, so the failure can only come from the signature body.
TEST(CeremonyLoading, SignatureBodyThatIsNotUtf8) {
  // The count in the message is the length of the valid start of the broken sequence. After C3 a
  // "(" can't follow, so 1 byte is bad at index 2. F0 9F 98 is a good start of four bytes, so 3
  // are bad. ED can't be followed by A0, which would encode a surrogate, so only ED counts. E2 82
  // at the end of the text is incomplete rather than invalid.
  struct Case {
    std::string body;
    const char* expected;
  } cases[] = {
      {"ab\xC3(", "http: ceremony sig utf8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"ab\xE2\x82", "http: ceremony sig utf8: incomplete utf-8 byte sequence from index 2"},
      {"\xF0\x9F\x98x", "http: ceremony sig utf8: invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "http: ceremony sig utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // Each fetch uses two answers, the manifest and then the signature, so the plan holds a pair per
  // case in the order in which the second loop runs them.
  nlohmann::json answers = nlohmann::json::array();
  for (const auto& c : cases) {
    answers.push_back({{"status", 200}, {"body_hex", hex_of(kCeremony)}});
    answers.push_back({{"status", 200}, {"body_hex", hex_of(c.body)}});
  }
  testing::HttpTestServer server(answers);
  for (const auto& c : cases) {
    CeremonySource source;
    source.url = server.origin() + "/manifest.json";
    const auto manifest = fetch_ceremony_manifest(source, at_now());
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error_message(), c.expected);
  }
}

}  // namespace
}  // namespace zentora_attest

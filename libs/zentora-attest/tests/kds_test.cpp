// The KDS client against a scripted HTTP server on 127.0.0.1, with a virtual sleep.
#include <gtest/gtest.h>

#include <map>

#include "http_test_server.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/codec.hpp"
#include "test_pki.hpp"
#include "zentora_attest/kds.hpp"

namespace zentora_attest {
namespace {

using namespace zentora_attest::testing;
using nlohmann::json;

// Handed to verification as the current time, so results do not depend on the day the tests run.
constexpr std::int64_t kFixedNow = 1'735'689'600;  // 2025-01-01T00:00:00Z
// The chip part of the request path expected for milan_report_bytes().
constexpr const char* kMilanChip =
    "d49554ec717f4e5b0fe6b143bcf0405bd7ae304727edf46603f2a76aef6a3abc15d7af38db757039029f0efacfd08e244324884738c72b0"
    "82e2f87a44d541eb6";

// Builds one scripted response. The body travels as hex because certificate bytes are arbitrary
// binary, which a JSON string cannot carry directly.
json answer(int status, const Bytes& body = {}) {
  return json{{"status", status}, {"body_hex", quorvel::codec::hex_encode(body)}};
}

// Gives each test an empty cache folder of its own and a list that records the requested waits.
class KdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zentora-kds-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    cache_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(cache_); }

  KdsOptions options(const HttpTestServer& server) {
    KdsOptions o;
    o.origin = server.origin();
    o.cache_dir = cache_;
    // Records the wait instead of sleeping, so a full retry schedule costs no real time. The
    // lambda captures this, so the options must not outlive the fixture.
    o.sleep = [this](std::chrono::seconds s) { slept_.push_back(s.count()); };
    return o;
  }

  std::filesystem::path cache_;
  std::vector<long> slept_;
  // The Milan fixture verifies without the test supplying roots. Tests that use a synthetic chain
  // build their own context, because that chain needs its own roots.
  SnpVerifyContext ctx_{.roots = nullptr, .now = [] { return kFixedNow; }};
};

TEST(KdsNames, CacheFileNameKeepsOnlyAsciiLettersAndDigits) {
  EXPECT_EQ(kds_cache_file_name("a/b?c=1"), "a_b_c_1");
  EXPECT_EQ(kds_cache_file_name("abc123"), "abc123");
  // Replacement works per character, not per byte: the two UTF-8 bytes here become one underscore,
  // as do the three bytes in the next case. There the literal is split because "b" would otherwise
  // be read as part of the hex escape.
  EXPECT_EQ(kds_cache_file_name("\xc3\xa9"), "_");  // é is one character
  EXPECT_EQ(kds_cache_file_name("a\xe2\x82\xac" "b"), "a_b");
}

TEST(KdsNames, VcekUrlCarriesChipAndPaddedPatchLevels) {
  auto report = parse_snp_report(milan_report_bytes());
  ASSERT_TRUE(report.ok());
  // Patch levels are padded to at least two digits: 3 becomes 03, while 115 keeps its three
  // digits.
  EXPECT_EQ(kds_vcek_url("https://kds.example", SnpProduct::Milan, *report),
            std::string("https://kds.example/vcek/v1/Milan/") + kMilanChip +
                "?blSPL=03&teeSPL=00&snpSPL=08&ucodeSPL=115");
}

TEST(KdsNames, CacheDirectoryIsPerUser) {
  auto env_of = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(kds_cache_dir(env_of({{"ZENTORA_KDS_CACHE_DIR", "/x/kds"}, {"HOME", "/home/u"}})), "/x/kds");
  // An empty override counts as unset, so XDG_CACHE_HOME decides.
  EXPECT_EQ(kds_cache_dir(env_of({{"ZENTORA_KDS_CACHE_DIR", ""}, {"XDG_CACHE_HOME", "/c"}})),
            "/c/quorvel-kds-cache");
  // A relative XDG_CACHE_HOME is ignored in favour of .cache under HOME.
  EXPECT_EQ(kds_cache_dir(env_of({{"XDG_CACHE_HOME", "relative"}, {"HOME", "/home/u"}})),
            "/home/u/.cache/quorvel-kds-cache");
  // With nothing to go on, there is no cache directory at all rather than a made-up one.
  EXPECT_EQ(kds_cache_dir(env_of({})), std::nullopt);
}

TEST_F(KdsTest, DownloadsVerifiesAndThenUsesTheCache) {
  const Bytes vcek = read_fixture("milan-vcek.der");
  HttpTestServer server(json::array({answer(200, vcek), answer(500)}));
  const std::string quote = base64(milan_report_bytes());

  auto first = verify_snp_report_with_kds(quote, true, options(server), ctx_);
  ASSERT_TRUE(first.ok()) << first.error_message();
  EXPECT_EQ(first->product, SnpProduct::Milan);
  const std::string path = std::string("/vcek/v1/Milan/") + kMilanChip + "?blSPL=03&teeSPL=00&snpSPL=08&ucodeSPL=115";
  EXPECT_EQ(server.requests(), std::vector<std::string>{path});

  // The file name comes from the whole URL, origin included. The origin holds the server's port,
  // so the name has to be worked out at run time.
  const auto cached = cache_ / kds_cache_file_name(server.origin() + path);
  auto content = quorvel::read_whole_file(cached);
  ASSERT_TRUE(content.ok());
  // The cache holds the certificate bytes exactly as served.
  EXPECT_EQ(Bytes(content->begin(), content->end()), vcek);

  // Second check: answered from the cache (the server would now say 500).
  auto second = verify_snp_report_with_kds(quote, true, options(server), ctx_);
  ASSERT_TRUE(second.ok()) << second.error_message();
  // The count is still one from the first check, so the second one sent nothing.
  EXPECT_EQ(server.requests().size(), 1U);
  EXPECT_TRUE(slept_.empty());
}

TEST_F(KdsTest, CachedCertificateThatDoesNotChainIsReplaced) {
  const Bytes vcek = read_fixture("milan-vcek.der");
  // One answer serves three downloads: the server goes on giving the last answer of its plan once
  // the plan is used up.
  HttpTestServer server(json::array({answer(200, vcek)}));
  const std::string path = std::string("/vcek/v1/Milan/") + kMilanChip + "?blSPL=03&teeSPL=00&snpSPL=08&ucodeSPL=115";
  const auto cached = cache_ / kds_cache_file_name(server.origin() + path);
  // Three kinds of unusable cache content: nothing, text that does not parse, and a real
  // certificate from another product line, which parses but does not fit the Milan report.
  for (const std::string& stale : {std::string(""), std::string("not a certificate"),
                                   [] { Bytes t = read_fixture("turin-vcek.der"); return std::string(t.begin(), t.end()); }()}) {
    ASSERT_TRUE(quorvel::write_file_atomically(cached, stale).ok());
    auto result = verify_snp_report_with_kds(base64(milan_report_bytes()), true, options(server), ctx_);
    ASSERT_TRUE(result.ok()) << result.error_message();
    auto content = quorvel::read_whole_file(cached);
    // The bad file was overwritten by the download, not just bypassed.
    EXPECT_EQ(Bytes(content->begin(), content->end()), vcek);
  }
  // One download for each of the three stale contents; none of them was accepted from the cache.
  EXPECT_EQ(server.requests().size(), 3U);
}

TEST_F(KdsTest, TooManyRequestsIsRetriedOnTheSchedule) {
  HttpTestServer server(json::array({answer(429)}));
  auto report = parse_snp_report(milan_report_bytes());
  const std::string url = kds_vcek_url(server.origin(), SnpProduct::Milan, *report);
  auto result = kds_download(url, options(server));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), "http: GET " + url + ": HTTP 429");
  // The first request plus four retries. The waits of 5, 15, 30 and 60 seconds lie between
  // requests, with none after the last failure.
  EXPECT_EQ(server.requests().size(), 5U);
  EXPECT_EQ(slept_, (std::vector<long>{5, 15, 30, 60}));
}

TEST_F(KdsTest, TooManyRequestsThenSuccess) {
  const Bytes vcek = read_fixture("milan-vcek.der");
  HttpTestServer server(json::array({answer(429), answer(429), answer(200, vcek)}));
  auto result = verify_snp_report_with_kds(base64(milan_report_bytes()), true, options(server), ctx_);
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(server.requests().size(), 3U);
  // Only the two waits that were needed: 429, wait 5, 429, wait 15, then 200.
  EXPECT_EQ(slept_, (std::vector<long>{5, 15}));
}

TEST_F(KdsTest, NotFoundFailsAtOnce) {
  // A version 3 report names its product line: one request, no waits.
  const TestChain chain = make_test_chain();
  const SnpRoots roots = roots_for_all(chain);
  // The context keeps a pointer to roots, so roots must stay alive while ctx is in use.
  const SnpVerifyContext ctx{.roots = &roots, .now = [] { return kFixedNow; }};
  // Family 0x19 with model 0x11 selects Genoa, as the URL in the expected error shows.
  const Bytes report = make_signed_report(chain.vcek_key, {.cpuid_family = 0x19, .cpuid_model = 0x11});
  HttpTestServer server(json::array({answer(404)}));
  auto result = verify_snp_report_with_kds(base64(report), true, options(server), ctx);
  ASSERT_FALSE(result.ok());
  const auto parsed = parse_snp_report(report);
  EXPECT_EQ(result.error_message(),
            "http: GET " + kds_vcek_url(server.origin(), SnpProduct::Genoa, *parsed) + ": HTTP 404");
  // Unlike a 429, a 404 is final: no retry and no wait.
  EXPECT_EQ(server.requests().size(), 1U);
  EXPECT_TRUE(slept_.empty());
}

TEST_F(KdsTest, OldReportAsksGenoaWhenMilanRefuses) {
  const TestChain chain = make_test_chain();
  // Starts from the built-in roots and replaces only the Genoa pair, so the synthetic chain can be
  // accepted as Genoa but not as Milan.
  SnpRoots roots = builtin_snp_roots();
  roots.genoa = {chain.ark_pem, chain.ask_pem};
  const SnpVerifyContext ctx{.roots = &roots, .now = [] { return kFixedNow; }};
  // A version 2 report does not say which product line it belongs to, so the client has to try
  // them in turn.
  const Bytes report = make_signed_report(chain.vcek_key, {.version = 2});
  // Answers go out in request order: the Milan request gets the 404, the Genoa request the
  // certificate.
  HttpTestServer server(json::array({answer(404), answer(200, chain.vcek_der)}));
  auto result = verify_snp_report_with_kds(base64(report), true, options(server), ctx);
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->product, SnpProduct::Genoa);
  const auto requests = server.requests();
  // ASSERT stops the test here, before the indexing below could run past the end.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[0].starts_with("/vcek/v1/Milan/"));
  EXPECT_TRUE(requests[1].starts_with("/vcek/v1/Genoa/"));
}

TEST_F(KdsTest, SyntheticReportVerifiesThroughTheService) {
  const TestChain chain = make_test_chain();
  const SnpRoots roots = roots_for_all(chain);
  const SnpVerifyContext ctx{.roots = &roots, .now = [] { return kFixedNow; }};
  // Family 0x1A selects Turin. Counted from the lowest byte, the value holds 01, 02, 03, 04, three
  // zero bytes and 0x15. The URL therefore carries 02, 03 and 04 from bytes 1 to 3 and 21, which
  // is 0x15 in decimal, from byte 7; byte 0 does not appear in it.
  const Bytes report = make_signed_report(chain.vcek_key, {.cpuid_family = 0x1A, .reported_tcb = 0x1500000004030201ULL});
  HttpTestServer server(json::array({answer(200, chain.vcek_der)}));
  auto result = verify_snp_report_with_kds(base64(report), true, options(server), ctx);
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->product, SnpProduct::Turin);
  ASSERT_EQ(server.requests().size(), 1U);
  // Turin layout: boot loader byte 1, TEE byte 2, SNP byte 3, microcode byte 7.
  EXPECT_TRUE(server.requests()[0].ends_with("?blSPL=02&teeSPL=03&snpSPL=04&ucodeSPL=21")) << server.requests()[0];
}

TEST_F(KdsTest, DebugReportIsRefusedBeforeAnyDownload) {
  Bytes report = milan_report_bytes();
  // The guest policy is a little-endian field starting at offset 0x08, so bit 3 of the byte at
  // 0x0A is policy bit 19, the debug bit.
  report[0x0A] |= 0x08;
  HttpTestServer server(json::array({answer(200, read_fixture("milan-vcek.der"))}));
  auto result = verify_snp_report_with_kds(base64(report), true, options(server), ctx_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), "policy: SNP report has debug policy bit set");
  // A usable certificate was ready to be served, yet nothing was requested: the policy is checked
  // before the network is touched.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(KdsTest, NoResponseIsRetriedThenReported) {
  KdsOptions o;
  o.origin = "http://127.0.0.1:1";  // nothing listens on port 1
  o.cache_dir = cache_;
  o.sleep = [this](std::chrono::seconds s) { slept_.push_back(s.count()); };
  auto report = parse_snp_report(milan_report_bytes());
  const std::string url = kds_vcek_url(o.origin, SnpProduct::Milan, *report);
  auto result = kds_download(url, o);
  ASSERT_FALSE(result.ok());
  // Only the prefix is compared, because the rest describes the connection failure.
  EXPECT_TRUE(result.error_message().starts_with("http: GET " + url + ": ")) << result.error_message();
  // A failed connection is retried as often as a 429: four waits, so five attempts.
  EXPECT_EQ(slept_.size(), 4U);
}

}  // namespace
}  // namespace zentora_attest

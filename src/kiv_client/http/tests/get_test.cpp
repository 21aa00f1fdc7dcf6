/*
 * Tests the GET command against a local test server and, for the address rules, against resolvers
 * injected through HttpGetEnvironment. The server-based tests build requests with get_local, which
 * lifts the ban on private addresses, and cover status, body, size limit, redirects, headers and
 * time-out. The resolution tests leave that ban in place and feed in chosen addresses, so the
 * outcome does not depend on real name lookups.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kiv_client/http/kiv_http.hpp"
#include "quorvel/codec.hpp"
#include "test_server.hpp"

namespace quorvel::kiv_client {
namespace {

using testing::TestServer;

// The test server listens on 127.0.0.1 with a random port, so requests to it need
// allowPrivate; the address rules are checked with an injected resolver instead.
KivHttpGetRequest get_local(const std::string& path) {
  KivHttpGetRequest request;
  request.url = TestServer::instance().url(path);
  request.allow_private = true;
  return request;
}

std::string decoded_body(const KivHttpGetResponse& response) {
  // A body that does not decode becomes a marker text, so the comparison in the test fails with a
  // readable message.
  auto bytes = codec::base64_decode(response.body_base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<bad base64>";
}

TEST(HttpGet, ReturnsStatusContentTypeAndBase64Body) {
  auto r = kiv_http_get(get_local("/status?code=200"));
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, "text/plain");
  // Base64 of the ten bytes "status 200", compared in encoded form to fix the padding and the
  // alphabet as well.
  EXPECT_EQ(r->body_base64, "c3RhdHVzIDIwMA==");
}

// A 404 or 500 is a successful call here; its status and body are handed to the caller like those
// of a 200.
TEST(HttpGet, ErrorStatusesAreReturnedNotFailed) {
  for (int code : {404, 500}) {
    auto r = kiv_http_get(get_local("/status?code=" + std::to_string(code)));
    ASSERT_TRUE(r.ok()) << r.error_message();
    EXPECT_EQ(r->status, code);
    EXPECT_EQ(decoded_body(*r), "status " + std::to_string(code));
  }
}

// One body size against one limit. An absent max_bytes leaves the choice of limit to the command.
struct SizeCase {
  const char* name;
  std::optional<std::uint64_t> max_bytes;
  std::uint64_t body_size;
  bool too_large;
};

class HttpGetSize : public ::testing::TestWithParam<SizeCase> {};

// A body of exactly the limit is returned and one byte more fails the whole call: with 10000
// given, 10000 bytes pass and 10001 give "response_too_large". A limit of 0 is raised to 8192 and
// neither blocks everything nor means unlimited.
TEST_P(HttpGetSize, LimitIsInclusive) {
  auto request = get_local("/bytes?n=" + std::to_string(GetParam().body_size));
  request.max_bytes = GetParam().max_bytes;
  auto r = kiv_http_get(request);
  if (GetParam().too_large) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_message(), "response_too_large");
  } else {
    ASSERT_TRUE(r.ok()) << r.error_message();
    EXPECT_EQ(decoded_body(*r).size(), GetParam().body_size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetSize,
    ::testing::Values(SizeCase{"zero_becomes_8192_exact", 0, 8192, false},
                      SizeCase{"zero_becomes_8192_over", 0, 8193, true},
                      SizeCase{"given_exact", 10000, 10000, false}, SizeCase{"given_over", 10000, 10001, true},
                      SizeCase{"empty_body", std::nullopt, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A start path on the test server and the expected end of the redirects that follow from it.
struct RedirectCase {
  const char* name;
  std::string path;
  const char* error;  // empty: 200 "end of chain"
};

class HttpGetRedirects : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(HttpGetRedirects, FollowedByHand) {
  auto r = kiv_http_get(get_local(GetParam().path));
  if (*GetParam().error == '\0') {
    ASSERT_TRUE(r.ok()) << r.error_message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(decoded_body(*r), "end of chain");
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_message(), GetParam().error);
  }
}

// Five redirects are followed and the sixth is refused. The three "/to" targets are refused
// although get_local set allow_private, so that flag does not lift the checks on internal names,
// schemes or credentials. A 300 or 304 without a Location also ends in "redirect_blocked" and is
// not returned as a reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetRedirects,
    ::testing::Values(RedirectCase{"five_then_200", "/chain?n=5", ""},
                      RedirectCase{"six_in_a_row", "/chain?n=6", "redirect_blocked"},
                      RedirectCase{"to_internal_host", "/to?url=http://metadata.internal/", "url_not_allowed"},
                      RedirectCase{"to_other_scheme", "/to?url=ftp://example.com/", "url_not_allowed"},
                      RedirectCase{"to_credentials", "/to?url=http://u:p@example.com/", "url_not_allowed"},
                      RedirectCase{"not_modified_without_location", "/noloc?code=304", "redirect_blocked"},
                      RedirectCase{"multiple_choices_without_location", "/noloc?code=300", "redirect_blocked"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpGet, LoopbackIsRefusedBeforeAnythingIsSent) {
  // Built by hand because get_local would set allow_private and so permit the loopback address.
  KivHttpGetRequest request;
  request.url = "http://127.0.0.1/";
  auto r = kiv_http_get(request);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_message(), "url_not_allowed");
}

TEST(HttpGet, HeadersInOrderOnEveryHop) {
  // The redirect leads to "/echo", so the headers read back are those of the second request and
  // show that they were sent again after the hop.
  auto request = get_local("/to?code=302&url=/echo");
  request.headers = TextPairs{{"Accept", "text/html"}, {"X-Extra", "1"}};
  auto r = kiv_http_get(request);
  ASSERT_TRUE(r.ok()) << r.error_message();
  const Json echo = Json::parse(decoded_body(*r));
  EXPECT_EQ(echo["method"], "GET");
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& pair : echo["headers"]) {
    const std::string name = pair[0];
    // Other headers, such as Host, depend on the run and are left out; the order of the remaining
    // ones is kept.
    if (name == "Accept" || name == "User-Agent" || name == "X-Extra") seen.emplace_back(name, pair[1]);
  }
  // The caller's Accept is added after the built-in one and does not replace it, so both are
  // expected, in this order.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Accept", "*/*"},
      {"User-Agent", default_http_get_environment().user_agent},
      {"Accept", "text/html"},
      {"X-Extra", "1"}};
  EXPECT_EQ(seen, expected);
  // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
  EXPECT_EQ(default_http_get_environment().user_agent.rfind("Quorvel-ClientTools/1.0 (+", 0), 0u);
}

// The server holds its reply until the key is released, so the call can end only through its own
// time limit. The 1 ms asked for is raised to 2,000, which makes this test take about two seconds.
TEST(HttpGet, TimeoutBeforeTheHead) {
  const std::string key = "get-timeout";
  auto request = get_local("/hold?key=" + key);
  request.timeout_ms = 1;  // clamped to 2,000
  auto r = kiv_http_get(request);
  // Released before the assertions, because a failing ASSERT leaves the test at once and the
  // server would go on holding the reply.
  TestServer::instance().release(key);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_message(), "timeout");
}

// ---- What a name resolves to ----

HttpGetEnvironment resolving_to(std::vector<std::string> addresses, std::atomic<int>* calls = nullptr) {
  HttpGetEnvironment env = default_http_get_environment();
  // The address list is copied into the resolver, but the counter is held by pointer and must
  // outlive the request.
  env.resolve = [addresses, calls](const std::string&) -> Result<std::vector<std::string>> {
    if (calls != nullptr) ++*calls;
    return addresses;
  };
  return env;
}

// What the injected resolver answers for a name that looks harmless.
struct ResolveCase {
  const char* name;
  std::vector<std::string> addresses;
};

class HttpGetResolution : public ::testing::TestWithParam<ResolveCase> {};

// The name passes the URL check, so the refusal must come from the addresses found. A count of 1
// shows that the resolver was asked, and asked once.
TEST_P(HttpGetResolution, PrivateAddressBehindAPublicNameIsRefused) {
  KivHttpGetRequest request;
  request.url = "http://innocent.example/";
  std::atomic<int> calls{0};
  auto r = kiv_http_get(request, resolving_to(GetParam().addresses, &calls));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_message(), "url_not_allowed");
  EXPECT_EQ(calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetResolution,
    ::testing::Values(ResolveCase{"loopback", {"127.0.0.1"}}, ResolveCase{"ipv6_loopback", {"::1"}},
                      ResolveCase{"mapped_loopback", {"::ffff:127.0.0.1"}},
                      ResolveCase{"one_of_several", {"93.184.216.34", "10.0.0.5"}},
                      ResolveCase{"link_local_metadata", {"169.254.169.254"}},
                      ResolveCase{"unique_local_v6", {"fd00::5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An address written in the URL is judged without a lookup. The resolver would answer with a
// public address, so a count of 0 shows that its answer played no part.
TEST(HttpGetResolution, LiteralMappedAddressIsRefused) {
  KivHttpGetRequest request;
  request.url = "http://[::ffff:127.0.0.1]/";
  std::atomic<int> calls{0};
  auto r = kiv_http_get(request, resolving_to({"93.184.216.34"}, &calls));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_message(), "url_not_allowed");
  EXPECT_EQ(calls.load(), 0);
}

// The resolver's error text reaches the caller unchanged, with the host name taken from the URL.
TEST(HttpGetResolution, ResolverFailurePassesItsText) {
  KivHttpGetRequest request;
  request.url = "http://nowhere.example/";
  HttpGetEnvironment env = default_http_get_environment();
  env.resolve = [](const std::string& host) -> Result<std::vector<std::string>> {
    return make_error("Could not resolve host: " + host);
  };
  auto r = kiv_http_get(request, env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_message(), "Could not resolve host: nowhere.example");
}

TEST(HttpGetResolution, ConnectionGoesToTheCheckedAddress) {
  // A name nobody can resolve, checked and pinned to a documentation address: the client
  // must not look the name up itself, so its failure is a connection failure (or a
  // time-out), never a failed lookup.
  KivHttpGetRequest request;
  request.url = "http://pinned-name.invalid/";
  request.timeout_ms = 2000;
  auto r = kiv_http_get(request, resolving_to({"192.0.2.1"}));
  ASSERT_FALSE(r.ok());
  // libcurl words a failed lookup as "Could not resolve host", so the missing word shows that it
  // used the address it was given.
  EXPECT_EQ(r.error_message().find("resolve"), std::string::npos) << r.error_message();
}

}  // namespace
}  // namespace quorvel::kiv_client

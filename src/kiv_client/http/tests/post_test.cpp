/*
 * Tests the POST command against the local test server, which either echoes the request as JSON or
 * plays back a scripted reply. post_to builds the requests and script writes the reply that
 * "/script" is to give, so the server behaves as the request body tells it. The cases cover what
 * is sent, how replies are decoded, redirects, refused headers and client failures.
 */
#include <gtest/gtest.h>

#include "kiv_client/http/kiv_http.hpp"
#include "test_server.hpp"

namespace quorvel::kiv_client {
namespace {

using testing::TestServer;
using testing::to_hex;

KivHttpPostRequest post_to(const std::string& path, std::string body = "", TextPairs headers = {}) {
  return KivHttpPostRequest{TestServer::instance().url(path), std::move(headers), std::move(body)};
}

// The reply description travels as the body of the POST itself. Pieces are written in hex because
// JSON text cannot carry raw bytes such as FF, which some tests need.
std::string script(int status, std::vector<std::string> pieces, TextPairs headers = {}) {
  Json doc = Json::object();
  doc["status"] = status;
  doc["headers"] = Json::array();
  for (auto& [k, v] : headers) doc["headers"].push_back({k, v});
  doc["pieces"] = Json::array();
  for (auto& p : pieces) doc["pieces"].push_back(to_hex(p));
  return doc.dump();
}

// Header values as the server saw them, by lower-case name.
std::vector<std::string> header_values(const Json& echo, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& pair : echo["headers"]) {
    std::string key = pair[0];
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a char above 7F can have.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) out.push_back(pair[1]);
  }
  return out;
}

// The body must arrive byte for byte, including the two-byte character. Comparing whole lists of
// values also shows that each header was sent once, and the last two checks that the client added
// no Expect or User-Agent of its own.
TEST(HttpPost, SendsBodyAndHeadersAsGiven) {
  auto r = kiv_http_post(post_to("/echo", "{\"a\":\"\xC3\xA9\"}", {{"X-Token", "secret"}, {"Content-Type", "application/json"}}));
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, "application/json");
  const Json echo = Json::parse(r->body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "{\"a\":\"\xC3\xA9\"}");
  EXPECT_EQ(header_values(echo, "x-token"), std::vector<std::string>{"secret"});
  EXPECT_EQ(header_values(echo, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(echo, "accept"), std::vector<std::string>{"*/*"});
  EXPECT_TRUE(header_values(echo, "expect").empty());
  EXPECT_TRUE(header_values(echo, "user-agent").empty());
}

// libcurl labels a POST body as form data unless told otherwise, and "a=b" even looks like a form;
// no such label may go out.
TEST(HttpPost, AddsNoContentTypeOfItsOwn) {
  auto r = kiv_http_post(post_to("/echo", "a=b"));
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_TRUE(header_values(Json::parse(r->body), "content-type").empty());
}

// The reply comes back as a success with its status; a failed call is kept for cases without a
// usable reply.
TEST(HttpPost, ErrorStatusIsAnOrdinaryReply) {
  for (int status : {404, 500}) {
    auto r = kiv_http_post(post_to("/script", script(status, {"oops"}, {{"Content-Type", "text/plain"}})));
    ASSERT_TRUE(r.ok()) << r.error_message();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->body, "oops");
  }
}

// The reply is decoded as a whole. The stray FF becomes one replacement character (EF BF BD), and
// so do the two bytes E2 82 of a character cut off at the end. With no Content-Type sent, the
// field stays empty.
TEST(HttpPost, InvalidUtf8IsReplaced) {
  auto r = kiv_http_post(post_to("/script", script(200, {"a\xFF", "b\xE2\x82"})));
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(r->body, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(r->content_type, std::nullopt);
}

// A header value with bytes outside ASCII is dropped to null, while the call itself still
// succeeds.
TEST(HttpPost, ContentTypeWithForeignByteIsNull) {
  auto r = kiv_http_post(post_to("/script", script(200, {"x"}, {{"Content-Type", "text/plain; charset=\xC3\xA9"}})));
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(r->content_type, std::nullopt);
}

// Ten redirects are followed and the eleventh fails the call. That error text comes from the
// client, so the test looks for one word in it and not for exact wording.
TEST(HttpPost, FollowsRedirectsUpToTen) {
  auto ten = kiv_http_post(post_to("/chain?n=10"));
  ASSERT_TRUE(ten.ok()) << ten.error_message();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "end of chain");
  auto eleven = kiv_http_post(post_to("/chain?n=11"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_NE(eleven.error_message().find("redirect"), std::string::npos) << eleven.error_message();
}

TEST(HttpPost, TemporaryRedirectKeepsMethodAndBody) {
  // The target has the same host and port as the first request, so the origin rule lets the 307
  // through with method and body intact.
  const std::string target = "/to?code=307&url=" + TestServer::instance().url("/echo");
  auto r = kiv_http_post(post_to(target, "payload"));
  ASSERT_TRUE(r.ok()) << r.error_message();
  const Json echo = Json::parse(r->body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "payload");
}

TEST(HttpPost, RedirectToAnotherOriginIsRefused) {
  // The same server under another host name: another origin, so the sealed body and the
  // headers must not go there.
  const std::string elsewhere = "http://localhost:" + std::to_string(TestServer::instance().port()) + "/echo";
  for (const char* code : {"302", "307", "308"}) {
    auto r = kiv_http_post(post_to(std::string("/to?code=") + code + "&url=" + elsewhere, "payload",
                                   {{"Authorization", "Bearer secret"}}));
    ASSERT_FALSE(r.ok()) << code;
    EXPECT_EQ(r.error_message(), "redirect_blocked") << code;
  }
  EXPECT_TRUE(redirect_keeps_origin("http://a.example/x", "/y"));
  EXPECT_TRUE(redirect_keeps_origin("http://a.example/x", "HTTP://A.example:80/y"));
  EXPECT_FALSE(redirect_keeps_origin("http://a.example/x", "https://a.example/y"));
  EXPECT_FALSE(redirect_keeps_origin("http://a.example/x", "http://a.example:8080/y"));
  EXPECT_FALSE(redirect_keeps_origin("http://a.example/x", "//b.example/y"));
}

// A header that must be refused, with the exact error text expected for it.
struct BadHeaderCase {
  const char* name;
  const char* value;
  const char* error;
};

TEST(HttpPost, UnusableHeadersFailWithoutEchoingTheValue) {
  // The first value holds a line break that would start a header line of its own. Exact comparison
  // of the error text also proves that "secret" is not part of it.
  const BadHeaderCase cases[] = {
      {"X-A", "secret\r\nInjected: 1", "invalid HTTP header value"},
      {"Bad Name", "v", "invalid HTTP header name"},
      {"", "v", "invalid HTTP header name"},
  };
  for (const auto& c : cases) {
    auto r = kiv_http_post(post_to("/echo", "", {{c.name, c.value}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_message(), c.error);
  }
}

// The wording of a refused connection belongs to the client, so it is checked just for being
// there. The second call fails because http and https are the only schemes allowed.
TEST(HttpPost, ClientFailurePassesItsText) {
  auto r = kiv_http_post(KivHttpPostRequest{"http://127.0.0.1:1/", {}, ""});
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error_message().empty());
  auto other = kiv_http_post(KivHttpPostRequest{"file:///etc/hostname", {}, ""});
  ASSERT_FALSE(other.ok());
}

}  // namespace
}  // namespace quorvel::kiv_client

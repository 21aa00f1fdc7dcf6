// The OAuth loopback listener against a real HTTP client (libcurl) and raw sockets.
#include "oauth_loopback.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "mcp.hpp"
#include "quorvel/unique_fd.hpp"

namespace {

using quorvel::UniqueFd;
using quorvel::mcp::McpOptions;
using quorvel::mcp::McpState;
using quorvel::mcp::parse_oauth_callback;

// code is the transfer's own result. status stays 0 when no HTTP response arrived.
struct HttpReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// libcurl may hand over the body in several parts, so they are appended. Returning any other count
// than the one received would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

HttpReply http_get(const std::string& url) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // Bypasses any proxy set in the environment, which could not reach this machine's loopback
  // listener.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

int port_of(const std::string& redirect_uri) {
  std::smatch m;
  std::regex_search(redirect_uri, m, std::regex(":(\\d+)/"));
  return std::stoi(m[1]);
}

// Gives back an empty UniqueFd when the connection is refused, which the tests below use to tell
// that a port is closed.
UniqueFd connect_to(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  return fd;
}

// Reads until the other side closes, so returning at all shows that the listener has ended the
// connection.
std::string read_all(int fd) {
  std::string out;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Waits (bounded) until every listener of `state` has closed.
bool listeners_close_within(const McpState& state, std::chrono::seconds limit) {
  // Polls, because a listener that times out closes in its own time and the tests have nothing to
  // wait on. The limit keeps a listener that stays open from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (state.open_listener_count() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(McpOAuthLoopback, RedirectWithCodeAndState) {
  McpState state;
  auto uri = state.prepare_loopback();
  ASSERT_TRUE(uri.ok()) << uri.error_message();
  EXPECT_TRUE(std::regex_match(*uri, std::regex(R"(http://127\.0\.0\.1:\d+/callback)"))) << *uri;

  // Accept waits on a second thread while this one plays the browser.
  auto accepted = std::async(std::launch::async, [&] { return state.accept_loopback(); });
  const auto reply = http_get(*uri + "?code=abc&state=xyz");
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<!doctype html><title>Quorvel</title><p>You can close this window.</p>");
  auto result = accepted.get();
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->code, "abc");
  EXPECT_EQ(result->state, "xyz");
  // The constant is the complete response with its status line and headers, so it is longer than
  // the body compared above.
  EXPECT_EQ(quorvel::mcp::kLoopbackResponse.size(), 148u);

  // One accept per prepare.
  EXPECT_EQ(state.accept_loopback().error_message(), "mcp_oauth_loopback_not_prepared");
}

TEST(McpOAuthLoopback, RawRequestGetsTheExactResponseAndOtherPathsCountToo) {
  McpState state;
  auto uri = state.prepare_loopback();
  ASSERT_TRUE(uri.ok());
  auto fd = connect_to(port_of(*uri));
  ASSERT_TRUE(fd);
  // The parameters come in reverse order and encoded: %41 is "A" and the plus is a space, hence
  // "sA" and "c d" below.
  const std::string request = "GET /elsewhere?state=s%41&code=c+d HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::write(fd.get(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // The full answer arrives before accept_loopback is called, so a listener serves its connection
  // from prepare onwards and keeps the result for a later accept.
  EXPECT_EQ(read_all(fd.get()), std::string(quorvel::mcp::kLoopbackResponse));
  auto result = state.accept_loopback();
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->code, "c d");
  EXPECT_EQ(result->state, "sA");
}

// query is appended to the redirect address as it stands, and expected is the error text that
// accept must return.
struct FailureCase {
  const char* name;
  const char* query;
  const char* expected;
};

TEST(McpOAuthLoopback, RedirectWithoutTheExpectedParameters) {
  // In the last case code and state are both present, yet the error parameter decides, and its
  // value becomes the error text.
  const FailureCase cases[] = {
      {"no query", "", "mcp_oauth_callback_invalid"},
      {"empty code", "?code=&state=s", "mcp_oauth_callback_invalid"},
      {"no state", "?code=c", "mcp_oauth_callback_invalid"},
      {"error comes first", "?error=access_denied&code=c&state=s", "access_denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case keeps one listener's outcome out of the next.
    McpState state;
    auto uri = state.prepare_loopback();
    ASSERT_TRUE(uri.ok());
    auto accepted = std::async(std::launch::async, [&] { return state.accept_loopback(); });
    const auto reply = http_get(*uri + c.query);
    EXPECT_EQ(reply.code, CURLE_GOT_NOTHING);  // closed without a response
    EXPECT_EQ(accepted.get().error_message(), c.expected);
  }
}

TEST(McpOAuthLoopback, ClientThatSendsNothingEndsTheFlowAfterTheReadTimeout) {
  McpOptions options;
  options.loopback_read_timeout = std::chrono::milliseconds(200);
  McpState state(options);
  auto uri = state.prepare_loopback();
  ASSERT_TRUE(uri.ok());
  // Must stay open until accept returns: closing it would give the listener an end of input
  // instead of a time-out.
  auto silent = connect_to(port_of(*uri));
  ASSERT_TRUE(silent);
  // This is the system's text for EAGAIN, the error a socket read gives when its receive time-out
  // runs out.
  EXPECT_EQ(state.accept_loopback().error_message(), "Resource temporarily unavailable");
  EXPECT_TRUE(listeners_close_within(state, std::chrono::seconds(5)));
}

TEST(McpOAuthLoopback, ListenerNobodyReachesClosesItselfAfterTheWait) {
  McpOptions options;
  options.oauth_wait = std::chrono::milliseconds(300);
  McpState state(options);
  auto uri = state.prepare_loopback();
  ASSERT_TRUE(uri.ok());
  // The listener is open as soon as prepare returns, before any accept.
  EXPECT_EQ(state.open_listener_count(), 1u);
  // The limit is far above the 300 ms wait, so a slow machine does not fail the test.
  ASSERT_TRUE(listeners_close_within(state, std::chrono::seconds(10)));
  EXPECT_FALSE(connect_to(port_of(*uri)));  // the port is closed

  // Accept of a listener that is never reached gives up with the time-out code.
  auto again = state.prepare_loopback();
  ASSERT_TRUE(again.ok());
  // Here accept is already waiting when the time runs out, so the caller gets an error of its own
  // instead of hanging.
  EXPECT_EQ(state.accept_loopback().error_message(), "mcp_oauth_timeout");
  EXPECT_TRUE(listeners_close_within(state, std::chrono::seconds(10)));
}

// Replacing changes which listener accept takes its result from. The first one stays open beside
// the second, so a browser that arrives late still gets its page.
TEST(McpOAuthLoopback, SecondPrepareReplacesTheFirstWhichStillAnswersItsConnection) {
  McpState state;
  auto first = state.prepare_loopback();
  auto second = state.prepare_loopback();
  ASSERT_TRUE(first.ok() && second.ok());
  // Both listeners are open at the same time on the same address, so their ports must differ.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(state.open_listener_count(), 2u);

  const auto late = http_get(*first + "?code=old&state=old");
  EXPECT_EQ(late.status, 200);  // answered; its result is dropped

  auto accepted = std::async(std::launch::async, [&] { return state.accept_loopback(); });
  EXPECT_EQ(http_get(*second + "?code=new&state=s2").status, 200);
  auto result = accepted.get();
  ASSERT_TRUE(result.ok()) << result.error_message();
  // "old" was received first, so this shows that accept does not simply return the earliest
  // result.
  EXPECT_EQ(result->code, "new");
}

TEST(McpOAuthLoopback, StopAllClosesPendingListeners) {
  McpState state;
  auto uri = state.prepare_loopback();
  ASSERT_TRUE(uri.ok());
  state.stop_all();
  // Read at once without polling: stop_all must have closed the listeners by the time it returns.
  EXPECT_EQ(state.open_listener_count(), 0u);
  EXPECT_FALSE(connect_to(port_of(*uri)));
}

struct ParseCase {
  const char* name;
  const char* request;
  const char* code;   // expected code, or nullptr for a failure
  const char* state;  // expected state, or the failure text
};

// Calls the parser directly without a socket, so a request may be cut off or hold bytes that an
// HTTP client would not send.
TEST(McpOAuthCallbackParser, DecodesValues) {
  // A percent sign is decoded only before two hex digits. In "%+1" the plus is not one, so the
  // percent stays and the plus turns into a space, giving "% 1". In "a%4" a single digit is left,
  // so the text is unchanged. %FF decodes to a lone byte that is not valid UTF-8, which becomes
  // the three bytes EF BF BD.
  const ParseCase cases[] = {
      {"plain", "GET /callback?code=abc&state=xyz HTTP/1.1\r\n", "abc", "xyz"},
      {"percent hex either case", "GET /?code=%41%6a&state=s HTTP/1.1\r\n", "Aj", "s"},
      {"percent with one character left", "GET /?code=a%4&state=s HTTP/1.1", "a%4", "s"},
      {"percent plus digit", "GET /?code=%+1&state=s HTTP/1.1", "% 1", "s"},
      {"percent before multi-byte", "GET /?code=%\xC3\xA9x&state=s HTTP/1.1", "%\xC3\xA9x", "s"},
      {"plus between letters", "GET /?code=a+b&state=s HTTP/1.1", "a b", "s"},
      {"second code wins", "GET /?code=one&state=s&code=two HTTP/1.1", "two", "s"},
      {"pieces without = are skipped", "GET /?flag&code=c&state=s HTTP/1.1", "c", "s"},
      {"bad bytes become U+FFFD", "GET /?code=%FF&state=s HTTP/1.1", "\xEF\xBF\xBD", "s"},
      {"target without ?", "GET /callback HTTP/1.1", nullptr, "mcp_oauth_callback_invalid"},
      {"no target", "GET", nullptr, "mcp_oauth_callback_invalid"},
      {"error value decoded", "GET /?error=access+denied%21 HTTP/1.1", nullptr, "access denied!"},
      {"only the first line counts", "GET / HTTP/1.1\r\nX: /?code=c&state=s\r\n", nullptr,
       "mcp_oauth_callback_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_oauth_callback(c.request);
    if (c.code == nullptr) {
      // For a failure the state field holds the expected error text.
      EXPECT_EQ(parsed.error_message(), c.state);
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.error_message();
      EXPECT_EQ(parsed->code, c.code);
      EXPECT_EQ(parsed->state, c.state);
    }
  }
}

// The two values travel apart: a line feed inside the code stays in the code.
TEST(McpOAuthLoopback, LineFeedInTheCodeDoesNotMoveTextIntoTheState) {
  McpState state;
  auto uri = state.prepare_loopback();
  ASSERT_TRUE(uri.ok());
  auto accepted = std::async(std::launch::async, [&] { return state.accept_loopback(); });
  // %0A decodes to a line feed in both values. Were they joined with a line feed and split again,
  // the code would end at "abc" and "forged" would land in the state.
  const auto reply = http_get(*uri + "?code=abc%0Aforged&state=s%0At");
  EXPECT_EQ(reply.status, 200);
  auto result = accepted.get();
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->code, "abc\nforged");
  EXPECT_EQ(result->state, "s\nt");
}

}  // namespace

// The verifier's HTTPS downloads and challenge POST trust the roots they are given, else the
// compiled-in web roots, and nothing else: a local TLS server whose chain ends in a test root is
// reached with that root and refused with the compiled-in ones.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_certs.hpp"
#include "tls_test_server.hpp"
#include "zentora_attest/challenge.hpp"
#include "zentora_attest/http.hpp"

namespace zentora_attest {
namespace {

const testing::ServerPki& pki() {
  static const testing::ServerPki p{"Quorvel Download Test Root", "download site", {"localhost"}, {"127.0.0.1"}};
  return p;
}

std::string ok_response(const std::string&) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
}

// One request of each kind against the server, with the given roots; the status or the error text.
using Send = std::function<std::string(const std::string& url, const std::string& ca_pem)>;

std::string get(const std::string& url, const std::string& ca_pem) {
  HttpGetRequest request{url, {}, 0};
  request.timeout_seconds = 20;
  request.ca_pem = ca_pem;
  auto response = curl_http_get(request);
  return response ? std::to_string(response->status) : response.error_message();
}

std::string post(const std::string& url, const std::string& ca_pem) {
  HttpPostRequest request;
  request.url = url;
  request.body = "{}";
  request.timeout = std::chrono::seconds(20);
  request.ca_pem = ca_pem;
  auto answer = curl_http_post(request);
  return answer ? std::to_string(answer->status) : answer.error_message();
}

struct Case {
  const char* name;
  Send send;
};

class HttpsRoots : public ::testing::TestWithParam<Case> {};

TEST_P(HttpsRoots, TrustsTheGivenRootsAndOtherwiseOnlyTheCompiledInOnes) {
  testing::TlsTestServer server(testing::pem_of(pki().leaf) + testing::pem_of(pki().ca),
                                testing::key_pem_of(pki().leaf_key), &ok_response);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/manifest.json";
  EXPECT_EQ(GetParam().send(url, testing::pem_of(pki().ca)), "200");
  const std::string refused = GetParam().send(url, "");
  EXPECT_NE(refused, "200");
  EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
}

INSTANTIATE_TEST_SUITE_P(Requests, HttpsRoots,
                         ::testing::Values(Case{"Get", &get}, Case{"Post", &post}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentora_attest

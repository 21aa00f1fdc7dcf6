// Blocking HTTP GET for the verifier's downloads (VCEKs, manifests, signatures).
//
// `HttpGet` is the seam: production uses `curl_http_get`, tests may pass a local server's URL
// or their own function. A transport failure (no usable response) is an Error with the client's
// text; any response, whatever its status, is an HttpResponse. Blocking; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/result.hpp"

namespace zentora_attest {

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the status line arrived but the body could not be read to its end.
  std::optional<std::string> body_error;
  std::string effective_url;  // the URL that answered (after redirects)
  bool redirected = false;
  // Header fields of the final response, in order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpGetRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  long max_redirects = 5;
  long timeout_seconds = 0;  // whole request, connect included; 0: only the connect time-out
  std::size_t max_body_bytes = 0;  // 0: no limit; a longer body is a body_error
  std::string ca_pem;  // trust anchors for HTTPS (PEM); empty: the compiled-in web roots
};

using HttpGet = std::function<quorvel::Result<HttpResponse>(const HttpGetRequest&)>;

// libcurl: HTTP and HTTPS only, connect time-out 30 s, no read or overall time-out, redirects
// followed up to the request's limit, server certificates checked against the request's roots,
// else the compiled-in web roots (the machine's certificate store is never read), as the TLS
// probe and the challenge POST do.
quorvel::Result<HttpResponse> curl_http_get(const HttpGetRequest& request);

// `http_get_text` of the manifest checks: GET with "Accept: application/json, text/plain, */*".
// Errors (kind http): "GET {url}: {client text}"; status 400 and above:
// "GET {url}: {answering url}: status code {n}" plus " (redirected from {url})" after a
// redirect; other non-2xx: "GET {url}: HTTP {n}"; a body read failure: its own text.
quorvel::Result<std::string> http_get_text(const std::string& url, const HttpGet& http = {});

}  // namespace zentora_attest

/*
 * Performs GET requests through libcurl and turns the outcome into either a response or an error.
 * curl_http_get collects headers and body through callbacks, and reports a transfer that broke
 * after a status arrived as a response with body_error set. It does not judge the status code;
 * http_get_text does, and returns only the body of a 2xx answer. A caller can pass its own
 * transport to http_get_text, and curl_http_get is used when that is empty.
 */
#include "zentora_attest/http.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "curl_handles.hpp"
#include "curl_tls_roots.hpp"
#include "zentora_attest/attest_error.hpp"

namespace zentora_attest {
namespace {

struct BodySink {
  std::string* body;
  std::size_t limit;  // 0: none
  bool overflow = false;
};

// Returning 0 for a non-empty chunk makes curl abort with a write error, and the flag tells
// curl_http_get why. A body of exactly limit bytes is accepted.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  if (sink.limit != 0 && sink.body->size() + size * count > sink.limit) {
    sink.overflow = true;
    return 0;  // aborts the transfer
  }
  sink.body->append(data, size * count);
  return size * count;
}

// Keeps the header fields of the last response (a new status line starts a new set).
size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // When redirects are followed, the callback sees the headers of each hop; clearing here stops
    // fields of an earlier response from mixing with the final ones.
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Names keep their spelling and repeated fields stay as separate entries in arrival order. The
    // empty line that ends the headers has no colon and is ignored.
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

quorvel::Result<HttpResponse> curl_http_get(const HttpGetRequest& request) {
  global_init_once();
  detail::UniqueCurl curl(curl_easy_init());
  if (!curl) return quorvel::make_error("could not create an HTTP client");
  detail::UniqueCurlSlist headers;
  for (const auto& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) return quorvel::make_error("out of memory");
    // The append returns the existing head for a non-empty list, so it must be released first or
    // reset would free the list still in use.
    headers.release();
    headers.reset(next);
  }
  HttpResponse response;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // With max_redirects at 0, a redirect answer is returned as it is instead of being followed.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  if (request.timeout_seconds > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeout_seconds);
    // The connect limit never exceeds the total: a timeout of 10 gives 10 seconds to connect, one
    // of 60 keeps 30. Without a timeout only connecting is limited.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, std::min(30L, request.timeout_seconds));
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
  // Declared in this scope because curl holds its address, and that of response.body, until the
  // transfer ends.
  BodySink sink{&response.body, request.max_body_bytes};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  const std::string& roots = detail::roots_or_builtin(request.ca_pem);
  curl_blob ca{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  detail::trust_only(h, ca);

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  response.redirected = redirects > 0;
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // The URL string belongs to the curl handle, so it is copied into the response before the handle
  // is freed.
  response.effective_url = effective ? effective : request.url;

  // Tested before the general failure branch, whose text would only mention a write error and not
  // the size limit.
  if (code != CURLE_OK && sink.overflow) {
    response.body_error = "response body exceeds " + std::to_string(request.max_body_bytes) + " bytes";
    return response;
  }
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (errbuf[0] != '\0') text += std::string(": ") + errbuf;
    // A status line arrived: the failure happened while reading the body.
    if (response.status != 0 && code != CURLE_TOO_MANY_REDIRECTS) {
      response.body_error = "error reading response body: " + text;
      return response;
    }
    return quorvel::make_error(std::move(text));
  }
  return response;
}

quorvel::Result<std::string> http_get_text(const std::string& url, const HttpGet& http) {
  HttpGetRequest request{url, {"Accept: application/json, text/plain, */*"}, 5};
  request.timeout_seconds = 60;               // no download may hold a run
  request.max_body_bytes = 16 * 1024 * 1024;
  auto response = http ? http(request) : curl_http_get(request);
  if (!response) return make_attest_error(AttestErrorKind::Http, "GET " + url + ": " + response.error_message());
  // Status comes before body_error, so a 404 whose body was cut short is still reported as a 404.
  if (response->status >= 400) {
    std::string text = "GET " + url + ": " + response->effective_url + ": status code " + std::to_string(response->status);
    if (response->redirected) text += " (redirected from " + url + ")";
    return make_attest_error(AttestErrorKind::Http, text);
  }
  // Catches what lies outside 2xx but below 400, such as a 304 or a redirect answer without a
  // target.
  if (response->status < 200 || response->status > 299) {
    return make_attest_error(AttestErrorKind::Http, "GET " + url + ": HTTP " + std::to_string(response->status));
  }
  if (response->body_error) return make_attest_error(AttestErrorKind::Http, *response->body_error);
  return std::move(response->body);
}

}  // namespace zentora_attest

/*
 * Prepares what the HTTP requests share: libcurl's global set-up, checked header lists and the
 * configured handle for a POST. Header names and values are validated before they reach curl,
 * because curl sends list lines as given and a line break inside a value would start another
 * header. The POST handle borrows the caller's request body and header list, so both must stay
 * alive and unchanged until the transfer is over.
 */
#include "kiv_client/http/request_setup.hpp"

#include <mutex>

namespace quorvel::kiv_client {
namespace {

constexpr long kPostTimeoutMs = 600'000;
constexpr long kPostMaxRedirects = 10;

// The characters HTTP allows in a header name; blank, colon and bytes from 0x80 up are not among
// them.
bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Visible characters, blanks and obs-text; no control characters (so no line breaks).
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Concurrent first callers wait until the one running the set-up has finished, so no thread
// creates a handle too early.
void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_header(const TextPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return true;
  }
  return false;
}

// Stops at the first bad pair and leaves the earlier lines in the list, so after a failure the
// list should be dropped. The error texts leave out the offending name and value.
Status append_headers(CurlList& list, const TextPairs& headers) {
  for (const auto& [name, value] : headers) {
    if (!valid_header_name(name)) return make_error("invalid HTTP header name");
    if (!valid_header_value(value)) return make_error("invalid HTTP header value");
    // Blanks around a value are not part of it; an empty value needs curl's "Name;" form.
    std::string_view v = value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // " a b " under X-Tag becomes "X-Tag: a b", and a value of blanks only becomes "X-Tag;".
    // Writing "X-Tag:" instead would tell curl to leave the header out.
    const std::string line = v.empty() ? name + ";" : name + ": " + std::string(v);
    if (!list.append(line)) return make_error("out of memory");
  }
  return {};
}

Result<CurlEasy> make_post_handle(const KivHttpPostRequest& request, CurlList& headers) {
  ensure_curl_initialized();
  CurlEasy easy(curl_easy_init());
  if (!easy) return make_error("failed to create the HTTP client");
  if (auto st = append_headers(headers, request.headers); !st.ok()) return st.error();
  // Nothing besides the caller's headers: no form content type, no 100-continue wait.
  if (!has_header(request.headers, "Content-Type")) headers.append("Content-Type:");
  // A name with a bare colon removes the header curl would add on its own; a caller's own value,
  // in any letter case, is kept.
  if (!has_header(request.headers, "Expect")) headers.append("Expect:");

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // The explicit size lets a body with zero bytes go out whole; without it curl would measure the
  // text up to the first one.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // Curl stores this pointer without copying the data, unlike the URL above, which it copies.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kPostMaxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kPostTimeoutMs);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which is needed when transfers run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  return easy;
}

}  // namespace quorvel::kiv_client

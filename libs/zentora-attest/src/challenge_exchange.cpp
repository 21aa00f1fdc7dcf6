// The challenge POST: request body, the exchange's error texts, and the curl client behind it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "curl_handles.hpp"
#include "curl_tls_roots.hpp"
#include "quorvel/codec.hpp"
#include "quorvel/utf8.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/challenge.hpp"

namespace zentora_attest {
namespace {

// Reaches append_limited through curl's void pointer. The overflow flag lets curl_http_post tell
// its own size cap from any other write failure, since curl reports both with the same code.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

// Curl treats a return value other than n as a write error and stops the transfer. A chunk that
// would pass the limit is dropped whole: with limit 10 and 8 bytes held, a 3-byte chunk adds
// nothing, while a 2-byte chunk still fits.
size_t append_limited(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (sink.body->size() + n > sink.limit) {
    sink.overflow = true;
    return 0;  // aborts the transfer
  }
  sink.body->append(data, n);
  return n;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(const std::string& bytes) {
  if (quorvel::utf8::is_valid(bytes)) return bytes;
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    // The length comes from the lead byte alone, so the slice is validated before it is copied. A
    // sequence cut off by the end of the input fails the size test, and a stray continuation byte
    // has len 1 and fails validation.
    if (c >= 0x80 && i + len <= bytes.size() && quorvel::utf8::is_valid(std::string_view(bytes).substr(i, len))) {
      out.append(bytes, i, len);
      i += len;
    } else if (c < 0x80) {
      out += bytes[i++];
    } else {
      // Advancing by one byte, not by len, keeps good text after a broken sequence: E2 82 41
      // becomes two replacement characters and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

quorvel::Result<HttpPostAnswer> curl_http_post(const HttpPostRequest& request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // A single deadline covers all redirect hops, so a chain of slow servers cannot stretch the call
  // beyond request.timeout.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  std::string url = request.url;
  bool post = true;
  // Redirects are followed by hand with a new handle per hop. Four are followed at most, which
  // makes five requests; a fifth redirect is an error.
  for (int redirects = 0;; ++redirects) {
    detail::UniqueCurl curl(curl_easy_init());
    if (!curl) return quorvel::make_error("could not create an HTTP client");
    detail::UniqueCurlSlist headers;
    if (post) {
      for (const auto& h : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (next == nullptr) return quorvel::make_error("out of memory");
        // Appending to a non-empty list returns the same head, so ownership is released before
        // reset; otherwise reset would free the list it is about to hold. If the append fails, the
        // old list is still owned and gets freed.
        headers.release();
        headers.reset(next);
      }
    }
    HttpPostAnswer answer;
    BodySink sink{&answer.body, request.max_body_bytes};
    char errbuf[CURL_ERROR_SIZE] = {};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // This must precede the timeout options, because curl reads a timeout of 0 as no limit.
    if (left.count() <= 0) return quorvel::make_error(url + ": operation timed out");
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(30'000, static_cast<long>(left.count())));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // Curl keeps only this pointer, so request.body has to stay alive and unchanged until the
      // transfer ends. The explicit size lets the body be sent without a search for a terminating
      // zero.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    const std::string& roots = detail::roots_or_builtin(request.ca_pem);
    // NOCOPY leaves the certificate bytes in roots, which therefore must outlive
    // curl_easy_perform.
    curl_blob ca{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    detail::trust_only(h, ca);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_limited);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode code = curl_easy_perform(h);
    // Read even after a failure: a non-zero status shows that the server had begun to answer,
    // which decides below between body_error and a plain error.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    if (code != CURLE_OK) {
      if (sink.overflow) {
        answer.body_error = "response body exceeds " + std::to_string(request.max_body_bytes) + " bytes";
        return answer;
      }
      std::string text = url + ": " + curl_easy_strerror(code);
      if (errbuf[0] != '\0') text += std::string(": ") + errbuf;
      if (answer.status != 0) {
        answer.body_error = "error reading response body: " + text;
        return answer;
      }
      return quorvel::make_error(std::move(text));
    }
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    // Curl fills in the redirect URL when it does not follow redirects itself. Other redirect
    // codes such as 307 are not followed; they return as ordinary answers, which
    // post_attestation_challenge then rejects for not being 200.
    const bool follow = (answer.status == 301 || answer.status == 302 || answer.status == 303) && location != nullptr;
    if (follow) {
      if (redirects == 4) return quorvel::make_error(url + ": too many redirects");
      // The string belongs to the curl handle, so it is copied before the handle is destroyed at
      // the end of this pass.
      url = location;
      // Later hops are GET requests without the body or the caller's headers.
      post = false;
      continue;
    }
    if (answer.status >= 400) {
      std::string text = url + ": status code " + std::to_string(answer.status);
      if (redirects > 0) text += " (redirected from " + request.url + ")";
      return quorvel::make_error(std::move(text));
    }
    answer.body = lossy_utf8(answer.body);
    return answer;
  }
}

// Counts code points by lead byte and never splits one in valid UTF-8: with limit 2, "aé€" gives 1
// + 2 = 3 bytes, "aé". The final min guards against a sequence that claims more bytes than remain.
std::string truncate_text_chars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < limit) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

// Failures are sorted by stage: no answer or a broken body is an Http error, while a status other
// than 200 or an undecodable reply is a Challenge error. An empty http callback selects
// curl_http_post.
quorvel::Result<ChallengeExchange> post_attestation_challenge(std::string_view endpoint, const Nonce& nonce,
                                                              const HttpPost& http) {
  // Trailing slashes are removed so the joined path has no double slash. The stripped form is also
  // what the returned exchange carries.
  std::string stripped(endpoint);
  while (!stripped.empty() && stripped.back() == '/') stripped.pop_back();
  const std::string url = stripped + "/v1/attestation/challenge";
  HttpPostRequest request;
  request.url = url;
  request.headers = {"Content-Type: application/json", "Accept: application/json"};
  request.body = nlohmann::json{{"nonce_b64", quorvel::codec::base64url_encode(nonce)}}.dump();
  auto answer = http ? http(request) : curl_http_post(request);
  if (!answer) return make_attest_error(AttestErrorKind::Http, "POST " + url + ": " + answer.error_message());
  if (answer->body_error) return make_attest_error(AttestErrorKind::Http, *answer->body_error);
  if (answer->status != 200) {
    return make_attest_error(AttestErrorKind::Challenge,
                             "HTTP " + std::to_string(answer->status) + ": " + truncate_text_chars(answer->body, 240));
  }
  auto reply = read_attestation_challenge_response(answer->body);
  if (!reply) return make_attest_error(AttestErrorKind::Challenge, "decode response: " + reply.error_message());
  return ChallengeExchange{std::move(*reply), std::move(stripped), nonce};
}

}  // namespace zentora_attest

/*
 * Performs the page's guarded GET: it fetches an http or https URL within size and time limits and
 * returns the body as base64. Redirects are followed by hand in a loop, so each hop passes the URL
 * rules again and gets a fresh curl handle. Unless private addresses are allowed, the host's
 * addresses are looked up and checked before the handle exists, then pinned into it, so the
 * connection goes to an address that was checked. The transfer callbacks stop early by returning
 * an error and leave the real reason in local flags, which are read before the transfer's outcome.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "kiv_client/http/kiv_http.hpp"
#include "kiv_client/http/request_setup.hpp"
#include "kiv_client/http/transfer.hpp"
#include "quorvel/codec.hpp"

#ifndef QUORVEL_MAKER_SITE_URL
#define QUORVEL_MAKER_SITE_URL "https://quorvel.example"
#endif

namespace quorvel::kiv_client {
namespace {

// Limits for a caller's values, in bytes and milliseconds; a request outside them is moved to the
// nearest bound, not refused.
constexpr std::uint64_t kMinBytes = 8'192;
constexpr std::uint64_t kMaxBytes = 16'000'000;
constexpr std::uint64_t kDefaultBytes = 8'388'608;
constexpr std::uint64_t kMinTimeoutMs = 2'000;
constexpr std::uint64_t kMaxTimeoutMs = 30'000;
constexpr std::uint64_t kDefaultTimeoutMs = 15'000;
constexpr int kAttempts = 6;  // the first request and at most five redirect hops


Result<std::vector<std::string>> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return make_error("Could not resolve host: " + host);
  }
  std::vector<std::string> out;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* addr = nullptr;
    if (ai->ai_family == AF_INET) addr = &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr;
    if (ai->ai_family == AF_INET6) addr = &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    if (addr == nullptr || inet_ntop(ai->ai_family, addr, text, sizeof text) == nullptr) continue;
    // Keeps the resolver's order and drops repeats, so the pin built from this list names an
    // address once.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeaddrinfo(found);
  if (out.empty()) return make_error("Could not resolve host: " + host);
  return out;
}

// A zone suffix is cut before parsing, so "fe80::1%eth0" is tested as "fe80::1"; inet_pton would
// refuse the longer text and the host would be taken for a name.
bool is_ip_literal(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  std::string bare = normalize_guard_host(host);
  bare = bare.substr(0, bare.find('%'));
  return inet_pton(AF_INET, bare.c_str(), &v4) == 1 || inet_pton(AF_INET6, bare.c_str(), &v6) == 1;
}

// Without allowPrivate every address the host stands for must pass the guard; the
// connection is then pinned to those checked addresses (no second lookup by the client).
Status check_and_pin_addresses(const GuardedUrl& url, const HttpGetEnvironment& env, CurlList& pins) {
  // A literal needs no lookup and no pin; the address in the URL is itself what gets checked.
  if (is_ip_literal(url.host)) {
    if (is_private_address(url.host)) return make_error("url_not_allowed");
    return {};
  }
  const std::string name = normalize_guard_host(url.host);
  auto addresses = env.resolve ? env.resolve(name) : system_resolve(name);
  if (!addresses.ok()) return addresses.error();
  if (addresses->empty()) return make_error("Could not resolve host: " + name);
  std::string pin = url.host + ":" + std::to_string(url.port) + ":";
  bool first = true;
  for (const std::string& address : *addresses) {
    // One refused address refuses the whole name, even when the others pass, since curl could
    // connect to any address in the pin.
    if (is_private_address(address)) return make_error("url_not_allowed");
    if (!first) pin += ",";
    first = false;
    pin += address.find(':') != std::string::npos ? "[" + address + "]" : address;
  }
  if (!pins.append(pin)) return make_error("out of memory");
  return {};
}

// Applied to a Location value before it is parsed as a URL; the cast makes bytes from 0x80 up
// compare as large values, so they are refused too.
bool printable_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

}  // namespace

// A request for 1,000 bytes becomes 8,192, one for 20,000,000 becomes 16,000,000, and no request
// gives 8 MiB.
std::uint64_t effective_max_bytes(std::optional<std::uint64_t> requested) {
  return requested ? std::clamp(*requested, kMinBytes, kMaxBytes) : kDefaultBytes;
}

// Bounds one hop, not the whole call: 500 ms becomes 2,000, and six hops at 30 s can take 180 s,
// with name lookups on top.
std::uint64_t effective_timeout_ms(std::optional<std::uint64_t> requested) {
  return requested ? std::clamp(*requested, kMinTimeoutMs, kMaxTimeoutMs) : kDefaultTimeoutMs;
}

HttpGetEnvironment default_http_get_environment() {
  HttpGetEnvironment env;
  env.resolve = system_resolve;
  env.user_agent = std::string("Quorvel-ClientTools/1.0 (+") + QUORVEL_MAKER_SITE_URL + ")";
  return env;
}

Result<KivHttpGetResponse> kiv_http_get(const KivHttpGetRequest& request, const HttpGetEnvironment& environment) {
  const std::uint64_t max_bytes = effective_max_bytes(request.max_bytes);
  const std::uint64_t timeout_ms = effective_timeout_ms(request.timeout_ms);
  const bool allow_private = request.allow_private.value_or(false);
  const TextPairs no_headers;
  const TextPairs& extra_headers = request.headers ? *request.headers : no_headers;

  // Holds the URL of the hop about to be made; a followed redirect replaces it and the loop starts
  // over with the checks.
  std::string current = request.url;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto url = check_http_get_url(current, allow_private);
    if (!url.ok()) return url.error();

    // Curl keeps pointers to both lists without copying them. They are declared before the handle
    // so that they are destroyed after it.
    CurlList pins;
    if (!allow_private) {
      if (Status st = check_and_pin_addresses(*url, environment, pins); !st.ok()) return st.error();
    }
    CurlList headers;
    headers.append("Accept: */*");
    headers.append("User-Agent: " + environment.user_agent);
    if (Status st = append_headers(headers, extra_headers); !st.ok()) return st.error();

    ensure_curl_initialized();
    CurlEasy easy(curl_easy_init());
    if (!easy) return make_error("failed to create the HTTP client");
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url->text.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Curl must not follow redirects itself, or the next URL would skip check_http_get_url and the
    // address check.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A proxy would look the name up again, behind the guard's back.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // The list is empty for an IP literal or when private addresses are allowed; in the second
    // case curl resolves the name itself.
    if (pins.get() != nullptr) curl_easy_setopt(h, CURLOPT_RESOLVE, pins.get());

    ResponseHead head;
    bool redirect = false;
    bool too_large = false;
    std::string body;
    TransferHandlers handlers;
    handlers.on_head = [&](const ResponseHead& seen) -> Status {
      head = seen;
      if (seen.status >= 300 && seen.status <= 399) {
        redirect = true;
        return make_error("redirect");  // stop here; the body of a redirect is dropped
      }
      return {};
    };
    handlers.on_body = [&](std::string_view piece) -> Status {
      // Tested before appending, so the buffer never exceeds the limit. A body of exactly
      // max_bytes passes: with a limit of 8,192 and 8,000 bytes held, a piece of 192 fits and one
      // of 193 ends the transfer.
      if (body.size() + piece.size() > max_bytes) {
        too_large = true;
        return make_error("response_too_large");
      }
      body.append(piece);
      return {};
    };
    TransferOutcome outcome = run_transfer(h, handlers, nullptr);

    // The flags come first because a callback that stopped the transfer also makes it end as not
    // completed, which would otherwise be reported as a plain transfer error. Every 3xx status
    // lands here, so a 304 without Location gives "redirect_blocked".
    if (redirect) {
      if (!head.location || !printable_header_value(*head.location)) return make_error("redirect_blocked");
      auto next = guard_redirect(url->text, *head.location);
      if (!next.ok()) return next.error();
      current = std::move(next).value();
      continue;
    }
    if (too_large) return make_error("response_too_large");
    if (outcome.end != TransferEnd::kCompleted) {
      // Only a time-out before the response head gets the short code; one in the middle of the
      // body returns the transfer's own text.
      if (outcome.code == CURLE_OPERATION_TIMEDOUT && !outcome.head_seen) return make_error("timeout");
      return make_error(outcome.error);
    }
    if (!outcome.head_seen) return make_error("the server sent no response");
    KivHttpGetResponse response;
    response.status = static_cast<std::uint16_t>(head.status);
    response.content_type = page_content_type(head.content_type);
    response.body_base64 = codec::base64_encode(codec::as_bytes(body));
    return response;
  }
  // Reached when the sixth request is answered with yet another redirect that passed
  // guard_redirect.
  return make_error("redirect_blocked");
}

}  // namespace quorvel::kiv_client

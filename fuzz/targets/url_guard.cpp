// The URL guard over any URL, host or address text the page or a redirect could bring.
// Property: the guard and curl agree. What the guard answers, curl's own URL parser reads back
// unchanged (the same text, scheme, host and port: the host the address check and the resolve
// pin are about is the one curl connects to); an http(s) scheme only; without private access
// only ports 80 and 443 and a host the host rule lets through. A redirect's next URL obeys the
// same when the guard takes it.
#include <curl/curl.h>

#include <memory>

#include "fuzz_util.hpp"
#include "kiv_client/http/kiv_http.hpp"

namespace kc = quorvel::kiv_client;

namespace {

std::string curl_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return "<none>";
  std::string text = raw;
  curl_free(raw);
  return text;
}

void check_agrees(const kc::GuardedUrl& url, bool allow_private) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    quorvel::fuzz::fail("curl cannot read the guarded URL " + url.text);
  }
  const auto differs = [&](const char* what, const std::string& curl, const std::string& guard) {
    if (curl != guard) quorvel::fuzz::fail(std::string(what) + ": curl reads " + curl + ", the guard " + guard + " in " + url.text);
  };
  differs("text", curl_part(parsed.get(), CURLUPART_URL), url.text);
  differs("scheme", curl_part(parsed.get(), CURLUPART_SCHEME), url.scheme);
  differs("host", curl_part(parsed.get(), CURLUPART_HOST), url.host);
  differs("port", curl_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT), std::to_string(url.port));
  if (url.scheme != "http" && url.scheme != "https") quorvel::fuzz::fail("scheme " + url.scheme + " passed");
  if (curl_part(parsed.get(), CURLUPART_USER) != "<none>") quorvel::fuzz::fail("a user name passed in " + url.text);
  if (!allow_private && url.port != 80 && url.port != 443) quorvel::fuzz::fail("port " + std::to_string(url.port) + " passed");
  if (kc::is_private_host(url.host, allow_private)) quorvel::fuzz::fail("host " + url.host + " passed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const bool initialized = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialized;
  const std::string_view text = quorvel::fuzz::as_text(data + 1, size - 1);
  const bool allow_private = data[0] & 1;
  (void)kc::is_private_address(text);
  (void)kc::is_private_host(text, allow_private);
  auto url = kc::check_http_get_url(text, allow_private);
  if (!url.ok()) return 0;
  check_agrees(*url, allow_private);
  const auto fields = quorvel::fuzz::fields(text);
  if (auto next = kc::guard_redirect(url->text, fields.size() > 1 ? fields.back() : "/next"); next.ok()) {
    if (auto again = kc::check_http_get_url(*next, allow_private); again.ok()) check_agrees(*again, allow_private);
  }
  return 0;
}

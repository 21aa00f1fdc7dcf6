// The URL guard over any URL, host or address text the page or a redirect could bring.
#include "fuzz_util.hpp"
#include "kiv_client/http/kiv_http.hpp"

namespace kc = quorvel::kiv_client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = quorvel::fuzz::as_text(data + 1, size - 1);
  const bool allow_private = data[0] & 1;
  (void)kc::is_private_address(text);
  (void)kc::is_private_host(text, allow_private);
  auto url = kc::check_http_get_url(text, allow_private);
  if (url.ok()) (void)kc::guard_redirect(url->text, "/next");
  return 0;
}

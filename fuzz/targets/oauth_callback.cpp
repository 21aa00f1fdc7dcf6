// The OAuth loopback listener's request reader over any bytes a local client could send.
#include "fuzz_util.hpp"
#include "mcp/oauth_loopback.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto values = quorvel::mcp::parse_oauth_callback(quorvel::fuzz::as_text(data, size));
  if (values.ok() && (values->code.empty() || values->state.empty())) quorvel::fuzz::fail("empty code or state");
  return 0;
}

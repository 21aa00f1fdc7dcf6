// The window's reader of page call messages; the arguments of an accepted call are
// serialised again as the commands do (no nesting past the bound can reach them).
#include "fuzz_util.hpp"
#include "shell/page_call.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto call = quorvel::shell::read_page_call(quorvel::fuzz::as_text(data, size));
  if (!call || !call->error.empty()) return 0;
  if (const auto* args = std::get_if<quorvel::shell::Json>(&call->payload)) {
    (void)args->dump();
    (void)(*args == *args);
  }
  return 0;
}

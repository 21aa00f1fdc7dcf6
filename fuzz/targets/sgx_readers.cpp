// The SGX DCAP readers: quotes, the PCK certificate's SGX extension, the collateral file, TCB
// info and QE identity bodies; the first byte picks the reader. A read quote's PCK chain and
// its report go through their readers too.
#include "fuzz_util.hpp"
#include "zentora_attest/sgx.hpp"

namespace za = zentora_attest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const std::string_view text = quorvel::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      if (auto quote = za::parse_sgx_quote(bytes); quote.ok()) (void)za::render_quote_report(quote->report);
      break;
    case 1: (void)za::read_pck_sgx_extension(bytes); break;
    case 2: (void)za::read_sgx_collateral_json(text); break;
    case 3: (void)za::read_tcb_info(text); break;
    default: (void)za::read_qe_identity(text); break;
  }
  return 0;
}

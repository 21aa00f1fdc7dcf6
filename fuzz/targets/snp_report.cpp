// The SEV-SNP quote and report readers: the first byte chooses raw report bytes or quote
// text (base64, possibly the JSON wrapper); a read report goes through the policy check and
// the product and TCB readings.
#include "fuzz_util.hpp"
#include "zentora_attest/snp.hpp"

namespace za = zentora_attest;

namespace {

void check_report(std::span<const std::uint8_t> bytes) {
  auto report = za::parse_snp_report(bytes);
  if (!report.ok()) return;
  (void)za::check_snp_policy(*report, true);
  (void)za::snp_product_from_cpuid(*report);
  for (const auto product : za::snp_product_candidates(*report)) (void)za::snp_reported_tcb_levels(*report, product);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    check_report({data + 1, size - 1});
    return 0;
  }
  auto bytes = za::parse_snp_quote_b64(quorvel::fuzz::as_text(data + 1, size - 1));
  if (bytes.ok()) check_report(*bytes);
  return 0;
}

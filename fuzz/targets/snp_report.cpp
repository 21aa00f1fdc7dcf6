// The SEV-SNP quote and report readers: the first byte chooses raw report bytes or quote
// text (base64, possibly the JSON wrapper); a read report goes through the policy check and
// the product and TCB readings. Property: the record re-serialises to what was read: its
// fields written back at their offsets give the input's bytes there, `raw` is the input's
// first 1184 bytes, and the CPUID fields are present exactly from report version 3 on.
#include <cstring>

#include "fuzz_util.hpp"
#include "zentora_attest/snp.hpp"

namespace za = zentora_attest;

namespace {

template <typename T>
void put_le(std::vector<std::uint8_t>& out, std::size_t at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <std::size_t N>
void put_bytes(std::vector<std::uint8_t>& out, std::size_t at, const std::array<std::uint8_t, N>& value) {
  std::memcpy(out.data() + at, value.data(), N);
}

void check_written_back(const za::SnpReport& report, std::span<const std::uint8_t> input) {
  if (report.raw.size() != za::kSnpReportSize || !std::equal(report.raw.begin(), report.raw.end(), input.begin())) {
    quorvel::fuzz::fail("raw is not the input's first 1184 bytes");
  }
  // Start from the input and write every field read over it: any field read from the wrong
  // place or width changes the bytes.
  std::vector<std::uint8_t> written(input.begin(), input.begin() + za::kSnpReportSize);
  put_le(written, 0x000, report.version);
  put_le(written, 0x004, report.guest_svn);
  put_le(written, 0x008, report.policy);
  put_bytes(written, 0x050, report.report_data);
  put_bytes(written, 0x090, report.measurement);
  put_le(written, 0x180, report.reported_tcb);
  if (report.cpuid_family.has_value() != (report.version >= 3) || report.cpuid_model.has_value() != (report.version >= 3)) {
    quorvel::fuzz::fail("CPUID fields present for a report of version " + std::to_string(report.version));
  }
  if (report.cpuid_family) written[0x188] = *report.cpuid_family;
  if (report.cpuid_model) written[0x189] = *report.cpuid_model;
  put_bytes(written, 0x1A0, report.chip_id);
  if (!std::equal(written.begin(), written.end(), input.begin())) quorvel::fuzz::fail("a field does not write back to the bytes read");
}

void check_report(std::span<const std::uint8_t> bytes) {
  auto report = za::parse_snp_report(bytes);
  if (!report.ok()) return;
  check_written_back(*report, bytes);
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

// SEV-SNP report layout: field offsets, product line, TCB split and the guest-policy rules.
// Plain C++ with no crypto library, so the same code also builds for WebAssembly.
#include <algorithm>
#include <string>

#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/snp.hpp"

namespace zentora_attest {
namespace {

// Reads sizeof(T) bytes, lowest first, without a bounds check; parse_snp_report tests the length
// beforehand. The cast to T comes before the shift because a 64-bit value needs shifts up to 56,
// more than an int can take.
template <typename T>
T read_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[offset + i]) << (8 * i);
  return value;
}

// Copies N bytes, the size of the target array, and like read_le leaves the bounds to the caller.
template <std::size_t N>
void copy_field(std::span<const std::uint8_t> bytes, std::size_t offset, std::array<std::uint8_t, N>& out) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

constexpr std::uint32_t kMinVersion = 2;
constexpr std::uint32_t kMaxVersion = 5;

}  // namespace

std::string_view snp_product_text(SnpProduct product) {
  switch (product) {
    case SnpProduct::Milan: return "Milan";
    case SnpProduct::Genoa: return "Genoa";
    case SnpProduct::Turin: return "Turin";
  }
  // Reached only for a value outside the listed products, which is treated as Genoa. SnpRoots::of
  // falls back the same way, so name and roots agree.
  return "Genoa";
}

// Returns a reference into this object, so the SnpRoots must outlive its use.
const SnpRootCertificates& SnpRoots::of(SnpProduct product) const {
  switch (product) {
    case SnpProduct::Milan: return milan;
    case SnpProduct::Genoa: return genoa;
    case SnpProduct::Turin: return turin;
  }
  return genoa;
}

// Reads the fields without checking the report's signature. Input longer than a report is
// accepted, and what follows the report is ignored.
quorvel::Result<SnpReport> parse_snp_report(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSnpReportSize) {
    return quorvel::make_error("report too short: " + std::to_string(bytes.size()) + " bytes (want " +
                               std::to_string(kSnpReportSize) + ")");
  }
  SnpReport report;
  report.version = read_le<std::uint32_t>(bytes, 0x000);
  if (report.version < kMinVersion || report.version > kMaxVersion) {
    return quorvel::make_error("unsupported report version " + std::to_string(report.version));
  }
  report.guest_svn = read_le<std::uint32_t>(bytes, 0x004);
  report.policy = read_le<std::uint64_t>(bytes, 0x008);
  copy_field(bytes, 0x050, report.report_data);
  copy_field(bytes, 0x090, report.measurement);
  report.reported_tcb = read_le<std::uint64_t>(bytes, 0x180);
  // Older reports leave these two unset, which tells snp_product_from_cpuid that the product
  // cannot be derived from the report.
  if (report.version >= 3) {
    report.cpuid_family = bytes[0x188];
    report.cpuid_model = bytes[0x189];
  }
  copy_field(bytes, 0x1A0, report.chip_id);
  // Keeps exactly the report's own bytes, without any extra input after them.
  report.raw.assign(bytes.begin(), bytes.begin() + kSnpReportSize);
  return report;
}

// Splits the 64-bit TCB value by product, as the byte positions differ. For Milan or Genoa,
// 0xDB16000000000004 gives boot_loader 0x04, tee 0x00, snp 0x16 and microcode 0xDB. The same value
// read as Turin gives boot_loader and snp 0, so the right product must be known first.
SnpTcbLevels snp_reported_tcb_levels(const SnpReport& report, SnpProduct product) {
  auto byte_at = [&](int i) { return static_cast<std::uint8_t>((report.reported_tcb >> (8 * i)) & 0xFF); };
  if (product == SnpProduct::Turin) {
    return {.boot_loader = byte_at(1), .tee = byte_at(2), .snp = byte_at(3), .microcode = byte_at(7)};
  }
  return {.boot_loader = byte_at(0), .tee = byte_at(1), .snp = byte_at(6), .microcode = byte_at(7)};
}

std::optional<SnpProduct> snp_product_from_cpuid(const SnpReport& report) {
  if (!report.cpuid_family) return std::nullopt;
  switch (*report.cpuid_family) {
    case 0x19:
      // Within family 0x19 the model decides: 0x01 is Milan, 0x11 is Genoa. A missing model also
      // counts as Genoa.
      if (report.cpuid_model && *report.cpuid_model < 0x10) return SnpProduct::Milan;
      return SnpProduct::Genoa;
    case 0x1A:
      return SnpProduct::Turin;
    default:
      return SnpProduct::Genoa;
  }
}

// Gives one product when the report names its CPU. A version 2 report does not, so both Milan and
// Genoa are returned, Milan first; the list is never empty.
std::vector<SnpProduct> snp_product_candidates(const SnpReport& report) {
  if (auto product = snp_product_from_cpuid(report)) return {*product};
  return {SnpProduct::Milan, SnpProduct::Genoa};
}

// The debug bit is refused only on request, while a policy that allows a migration agent is
// refused regardless of reject_debug. If both apply, the debug error is the one returned.
quorvel::Status check_snp_policy(const SnpReport& report, bool reject_debug) {
  if (reject_debug && report.policy_debug()) {
    return make_attest_error(AttestErrorKind::Policy, "SNP report has debug policy bit set");
  }
  if (report.policy_migrate_ma()) {
    return make_attest_error(AttestErrorKind::Policy, "SNP report allows migration agent (policy MIGRATE_MA)");
  }
  return {};
}

}  // namespace zentora_attest

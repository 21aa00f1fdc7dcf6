// SEV-SNP report check.
//
// Checks one AMD SEV-SNP attestation report against the chip's VCEK certificate and AMD's
// certificate chain for the report's product line: ARK (self-signed, RSA-PSS) -> ASK (RSA-PSS)
// -> VCEK (ECDSA P-384), then the report's ECDSA P-384 / SHA-384 signature over its signed area
// (bytes 0x000..0x29F; r and s stored little-endian at 0x2A0 and 0x2E8).
//
// Failures are AttestError display texts (attest_error.hpp), e.g.
// "quote: SNP VCEK/chain verify: ..." or "policy: SNP report has debug policy bit set".
// All functions are pure apart from reading the clock given in SnpVerifyContext; any thread may
// call them at any time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"

namespace zentora_attest {

using Bytes = std::vector<std::uint8_t>;

enum class SnpProduct { Milan, Genoa, Turin };

// "Milan", "Genoa" or "Turin".
std::string_view snp_product_text(SnpProduct product);

inline constexpr std::size_t kSnpReportSize = 1184;
inline constexpr std::size_t kSnpSignedAreaSize = 0x2A0;

// The fields of a report that the check uses, at their ABI offsets (little-endian).
struct SnpReport {
  std::uint32_t version = 0;      // 0x000
  std::uint32_t guest_svn = 0;    // 0x004
  std::uint64_t policy = 0;       // 0x008
  std::array<std::uint8_t, 64> report_data{};  // 0x050
  std::array<std::uint8_t, 48> measurement{};  // 0x090
  std::uint64_t reported_tcb = 0;              // 0x180
  std::optional<std::uint8_t> cpuid_family;    // 0x188, report version 3 and later
  std::optional<std::uint8_t> cpuid_model;     // 0x189, report version 3 and later
  std::array<std::uint8_t, 64> chip_id{};      // 0x1A0
  Bytes raw;                                   // the 1184 report bytes, signature included

  bool policy_debug() const { return (policy >> 19) & 1U; }
  bool policy_migrate_ma() const { return (policy >> 18) & 1U; }
};

// Parses report bytes. Accepts report versions 2 to 5 and at least 1184 bytes (bytes past the
// report are ignored). The error is the inner text, without "parse SNP report: ".
quorvel::Result<SnpReport> parse_snp_report(std::span<const std::uint8_t> bytes);

// Security patch levels of REPORTED_TCB, split by the product line's layout
// (Milan/Genoa: byte 0 boot loader, 1 TEE, 6 SNP, 7 microcode;
//  Turin: byte 0 FMC, 1 boot loader, 2 TEE, 3 SNP, 7 microcode).
struct SnpTcbLevels {
  std::uint8_t boot_loader = 0;
  std::uint8_t tee = 0;
  std::uint8_t snp = 0;
  std::uint8_t microcode = 0;
};
SnpTcbLevels snp_reported_tcb_levels(const SnpReport& report, SnpProduct product);

// The product line named by the report's CPUID fields (report version 3 and later):
// family 0x19 with model below 0x10 Milan; family 0x19 otherwise Genoa; family 0x1A Turin;
// any other family Genoa. Reports older than version 3 carry no CPUID fields: none.
std::optional<SnpProduct> snp_product_from_cpuid(const SnpReport& report);

// The product lines a report may come from, in the order they are tried: the CPUID line
// for version 3 and later; Milan then Genoa for older reports (Turin firmware always
// writes version 3 or later). For older reports the line whose ASK signed the VCEK wins.
std::vector<SnpProduct> snp_product_candidates(const SnpReport& report);

// AMD's ARK and ASK certificates (PEM) of one product line.
struct SnpRootCertificates {
  std::string ark_pem;
  std::string ask_pem;
};

struct SnpRoots {
  SnpRootCertificates milan;
  SnpRootCertificates genoa;
  SnpRootCertificates turin;
  const SnpRootCertificates& of(SnpProduct product) const;
};

// The roots compiled into the program (AMD's published ARK/ASK of each product line).
const SnpRoots& builtin_snp_roots();

// Whole seconds since 1970-01-01T00:00:00Z.
using UnixClock = std::function<std::int64_t()>;
std::int64_t system_unix_seconds();

// What the check depends on besides its arguments. Defaults: the built-in roots and the
// system clock (used for the validity times of the three certificates).
struct SnpVerifyContext {
  const SnpRoots* roots = nullptr;
  UnixClock now;

  const SnpRoots& roots_or_builtin() const { return roots ? *roots : builtin_snp_roots(); }
  std::int64_t now_seconds() const { return now ? now() : system_unix_seconds(); }
};

// What a passed check yields.
struct SnpCheckResult {
  SnpProduct product = SnpProduct::Genoa;
  std::string measurement_hex;  // 96 lowercase hex digits
  std::string report_data_hex;  // 128 lowercase hex digits
  std::string chip_id_hex;      // 128 lowercase hex digits
  std::uint32_t guest_svn = 0;
  bool policy_debug = false;
};

// Lenient base64: trims white space, then tries standard base64 (padding required and
// canonical), then base64url without padding after removing trailing '=', then base64url with
// canonical padding. The error is the last decoder's text.
quorvel::Result<Bytes> decode_base64_lenient(std::string_view text);

// Decodes a quote text: a bare report, or the JSON wrapper
// {"v": 2, "kind": "sev-snp", "report_b64": "..."}, base64 in any lenient form.
// Errors: "quote: quote_b64: {}", "quote: wrapper missing report_b64", "quote: report_b64: {}".
quorvel::Result<Bytes> parse_snp_quote_b64(std::string_view quote_text);

// The two guest-policy rules: DEBUG (bit 19) refused when reject_debug;
// MIGRATE_MA (bit 18) always refused. Policy errors.
quorvel::Status check_snp_policy(const SnpReport& report, bool reject_debug);

// Checks that the VCEK chains to the product line's ARK and ASK (signatures, RSA-PSS for the
// two AMD certificates, validity times at ctx's now). Inner error text, without prefix.
quorvel::Status verify_vcek_chain(std::span<const std::uint8_t> vcek_der, SnpProduct product,
                                  const SnpVerifyContext& ctx = {});

// The report check: parse, policy rules, product line, VCEK, roots, chain and report signature.
quorvel::Result<SnpCheckResult> verify_snp_chain(std::span<const std::uint8_t> report_bytes,
                                                 std::span<const std::uint8_t> vcek_der, bool reject_debug,
                                                 const SnpVerifyContext& ctx = {});

// parse_snp_quote_b64 then verify_snp_chain.
quorvel::Result<SnpCheckResult> verify_snp_with_collateral(std::string_view quote_text,
                                                           std::span<const std::uint8_t> vcek_der,
                                                           bool reject_debug, const SnpVerifyContext& ctx = {});

// SHA-256 (64 lowercase hex digits) of the MEASUREMENT hex text, trimmed and ASCII-lowercased.
std::string challenge_canonical_launch_digest(std::string_view measurement_hex);

}  // namespace zentora_attest

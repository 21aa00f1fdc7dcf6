// Synthetic SGX DCAP material signed by test keys: a test "Intel SGX Root CA", PCK CA and PCK
// certificate (with the SGX extension), TCB signing certificate, both CRLs, TCB info and QE
// identity, and quotes (version 3 SGX, version 4 TDX 1.0) signed by an attestation key bound
// in a QE report. Reaches the branches that real data cannot (revoked, debug, TDX, expired).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "test_certs.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest::testing {

inline constexpr std::int64_t kSyntheticNow = 1'750'377'600;  // 2025-06-20T00:00:00Z

struct SyntheticOptions {
  std::int64_t now = kSyntheticNow;  // collateral is issued a day before and, unless set below, valid a day after
  std::string tcb_status = "UpToDate";
  std::string qe_tcb_status = "UpToDate";
  std::uint8_t attributes0 = 0x05;  // first ATTRIBUTES byte of the enclave report (0x02: debug)
  bool tdx = false;
  bool pck_revoked = false;              // the PCK CRL lists the PCK certificate
  std::optional<std::int64_t> tcb_info_next_update;  // default: now + 1 day
  std::optional<std::int64_t> pck_crl_next_update;   // default: now + 1 day
  std::optional<std::int64_t> root_crl_next_update;  // default: now + 1 day
  std::optional<std::int64_t> pck_not_after;         // default: now + 1 year
  std::optional<std::array<std::uint8_t, 64>> report_data;  // default: 0x33 bytes
  std::array<std::uint8_t, 16> qe_vendor_id = kIntelQeVendorId;  // in the header, under the quote signature
};

struct SyntheticDcap {
  SgxBytes quote;
  SgxCollateral collateral;
  std::string root_pem;  // pin this through SgxVerifyContext::root_ca_pem
};

SyntheticDcap make_synthetic_dcap(const SyntheticOptions& options = {});

}  // namespace zentora_attest::testing

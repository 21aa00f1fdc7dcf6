// Synthetic AMD-style PKI for tests: an RSA-PSS ARK and ASK, a P-384 VCEK, and SEV-SNP
// reports signed with the VCEK's key. Lets tests reach branches real data cannot.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zentora_attest/snp.hpp"

namespace zentora_attest::testing {

using Bytes = std::vector<std::uint8_t>;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using TestKey = std::shared_ptr<EVP_PKEY>;

struct ChainOptions {
  std::int64_t not_before = 1'600'000'000;  // 2020-09-13
  std::int64_t not_after = 2'200'000'000;   // 2039-09-19
  std::int64_t vcek_not_after = 2'200'000'000;
  bool ask_signed_by_ark = true;  // false: the ASK is signed by a stranger key
  bool vcek_pss = true;           // false: VCEK signed with PKCS#1 v1.5
};

struct TestChain {
  std::string ark_pem;
  std::string ask_pem;
  Bytes vcek_der;
  TestKey vcek_key;
};

// A fresh chain (RSA keys are generated once per process and reused).
TestChain make_test_chain(const ChainOptions& options = {});

// Roots with `chain` installed for every product line.
SnpRoots roots_for_all(const TestChain& chain);

struct ReportFields {
  std::uint32_t version = 3;
  std::uint32_t guest_svn = 7;
  std::uint64_t policy = 0x30000;
  std::uint8_t cpuid_family = 0x19;
  std::uint8_t cpuid_model = 0x01;
  std::uint64_t reported_tcb = 0x7308000000000003ULL;  // bl 3, tee 0, snp 8, ucode 115 (Milan layout)
  std::uint8_t fill = 0xA5;                           // measurement, report data and chip id pattern
  std::optional<std::array<std::uint8_t, 64>> report_data;  // replaces the pattern's REPORT_DATA
};

// A 1184-byte report signed with `key` (ECDSA P-384, SHA-384, r and s little-endian).
Bytes make_signed_report(const TestKey& key, const ReportFields& fields = {});

std::string base64(const Bytes& bytes);
Bytes read_fixture(const std::string& name);
Bytes milan_report_bytes();

}  // namespace zentora_attest::testing

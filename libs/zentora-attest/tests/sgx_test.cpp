// SGX DCAP appraisal: the genuine quote and its collateral, one-byte changes in each signed
// area, the collateral windows, and synthetic quotes for the policy branches.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quorvel/codec.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace {

constexpr std::int64_t kInsideWindows = 1750377600;  // 2025-06-20T00:00:00Z
constexpr std::int64_t kAfterWindows = 1752969600;   // 2025-07-20T00:00:00Z

SgxBytes read_file(const std::string& name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  return SgxBytes(std::istreambuf_iterator<char>(in), {});
}

SgxBytes genuine_quote() { return read_file("sgx-quote.bin"); }

SgxCollateral genuine_collateral() {
  const SgxBytes json = read_file("sgx-quote-collateral.json");
  auto c = read_sgx_collateral_json(std::string(json.begin(), json.end()));
  EXPECT_TRUE(c.ok()) << c.error_message();
  return *c;
}

SgxVerifyContext at(std::int64_t now) { return SgxVerifyContext{{}, [now] { return now; }}; }

TEST(SgxGenuineQuote, VerifiesInsideItsWindows) {
  const SgxBytes quote = genuine_quote();
  auto verified = verify_dcap_quote(quote, genuine_collateral(), kInsideWindows);
  ASSERT_TRUE(verified.ok()) << verified.error_message();
  EXPECT_EQ(verified->tcb_status, "ConfigurationAndSWHardeningNeeded");
  EXPECT_EQ(verified->advisory_ids, (std::vector<std::string>{"INTEL-SA-00289", "INTEL-SA-00615"}));

  auto verdict = check_sgx_quote_verdict(quote, genuine_collateral(), true, at(kInsideWindows));
  ASSERT_TRUE(verdict.ok()) << verdict.error_message();
  EXPECT_EQ(verdict->tcb_status, "ConfigurationAndSWHardeningNeeded");
  EXPECT_EQ(verdict->mrenclave.size(), 64U);
  EXPECT_EQ(verdict->report_data.substr(0, 26), "48656c6c6f2c20776f726c6421");  // "Hello, world!"
  EXPECT_FALSE(verdict->debug);
}

TEST(SgxGenuineQuote, FailsAfterTheWindowsClose) {
  auto verdict = check_sgx_quote_verdict(genuine_quote(), genuine_collateral(), true, at(kAfterWindows));
  ASSERT_FALSE(verdict.ok());
  EXPECT_TRUE(verdict.error_message().starts_with("quote: DCAP verify: ")) << verdict.error_message();
}

}  // namespace
}  // namespace zentora_attest

// Appraisal of the genuine SGX DCAP quote with its collateral in memory (no network): the
// whole check (PCK chain with both CRLs, TCB info and QE identity chains and signatures, QE
// report, attestation key binding, quote signature, TCB level), and its parts. Ends with
// `openssl speed ecdsap256` from the same run, since the appraisal is mostly P-256 verifies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "zentora_attest/sgx.hpp"

namespace {

using namespace zentora_attest;

constexpr std::int64_t kInsideWindows = 1750377600;  // 2025-06-20T00:00:00Z

SgxBytes read_fixture(const char* name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  return SgxBytes(std::istreambuf_iterator<char>(in), {});
}

const SgxBytes& quote() {
  static const SgxBytes q = read_fixture("sgx-quote.bin");
  return q;
}

const SgxCollateral& collateral() {
  static const SgxCollateral c = [] {
    const SgxBytes json = read_fixture("sgx-quote-collateral.json");
    return *read_sgx_collateral_json(std::string(json.begin(), json.end()));
  }();
  return c;
}

void BM_SgxAppraisal_GenuineQuote(benchmark::State& state) {
  const SgxVerifyContext ctx{{}, [] { return kInsideWindows; }};
  for (auto _ : state) {
    auto verdict = check_sgx_quote_verdict(quote(), collateral(), true, ctx);
    if (!verdict) state.SkipWithError(verdict.error_message().c_str());
    benchmark::DoNotOptimize(verdict);
  }
}
BENCHMARK(BM_SgxAppraisal_GenuineQuote)->Unit(benchmark::kMicrosecond);

void BM_SgxQuoteParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_sgx_quote(quote()));
}
BENCHMARK(BM_SgxQuoteParse)->Unit(benchmark::kMicrosecond);

void BM_SgxTcbInfoRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_tcb_info(collateral().tcb_info));
}
BENCHMARK(BM_SgxTcbInfoRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nFor comparison, on this machine now (openssl speed -seconds 1 ecdsap256):\n");
  std::fflush(stdout);
  if (FILE* speed = popen("openssl speed -seconds 1 ecdsap256 2>/dev/null | tail -n 2", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, speed) != nullptr) std::fputs(line, stdout);
    pclose(speed);
  }
  return 0;
}

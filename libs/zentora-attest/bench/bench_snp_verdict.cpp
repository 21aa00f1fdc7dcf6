// The SEV-SNP verdict on the genuine Milan report and its VCEK, next to its floor: the three
// RSA-4096 PSS checks of the chain (ARK by itself, ASK by ARK, VCEK by ASK) and the ECDSA P-384
// check of the report, done straight with OpenSSL on certificates parsed beforehand.
#include <benchmark/benchmark.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quorvel/codec.hpp"
#include "zentora_attest/snp.hpp"

namespace za = zentora_attest;

namespace {

// Pinning the clock keeps the verdict independent of the day the benchmark runs.
constexpr std::int64_t kFixedNow = 1'735'689'600;  // 2025-01-01T00:00:00Z, inside every validity window

// Binary mode matters for the DER certificate: a text-mode stream may translate line endings on
// some platforms and change its bytes.
std::string read_fixture(const char* name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> milan_report() {
  std::string hex;
  // Line breaks and other non-hex characters are dropped, so the dump may be wrapped. The cast is
  // needed because `isxdigit` is undefined for negative `char` values.
  for (char c : read_fixture("milan-report.hex"))
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  auto bytes = quorvel::codec::hex_decode(hex);
  if (!bytes) std::abort();
  return *bytes;
}

std::vector<std::uint8_t> milan_vcek() {
  const std::string der = read_fixture("milan-vcek.der");
  return {der.begin(), der.end()};
}

const za::SnpVerifyContext kContext{.roots = nullptr, .now = [] { return kFixedNow; }};

void BM_SnpVerdict(benchmark::State& state) {
  const auto report = milan_report();
  const auto vcek = milan_vcek();
  // One checked run before timing, so the loop cannot quietly measure an early rejection; the loop
  // itself discards the verdicts.
  if (!za::verify_snp_chain(report, vcek, true, kContext).ok()) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(za::verify_snp_chain(report, vcek, true, kContext).ok());
}
BENCHMARK(BM_SnpVerdict)->Unit(benchmark::kMicrosecond);

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// The BIO reads `pem` in place without copying it, so the string must outlive the parse. The
// returned certificate stands on its own.
X509Ptr pem_certificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!cert) std::abort();
  return cert;
}

// The report's signature (r, s little-endian, 72 bytes each at 0x2A0) as DER.
std::vector<unsigned char> report_signature_der(const std::vector<std::uint8_t>& report) {
  auto component = [&](std::size_t offset) {
    std::array<unsigned char, 72> be{};
    // Reverses the field, because `BN_bin2bn` expects big-endian: for r at 0x2A0 (672), `be[0]`
    // takes byte 743 and `be[71]` byte 672. The field's high zero bytes come first and do not
    // change the number.
    for (std::size_t i = 0; i < be.size(); ++i) be[i] = report[offset + be.size() - 1 - i];
    return BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr);
  };
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // `ECDSA_SIG_set0` takes ownership of both numbers, so `ECDSA_SIG_free` releases them and they
  // must not be freed separately.
  ECDSA_SIG_set0(sig, component(0x2A0), component(0x2A0 + 72));
  unsigned char* der = nullptr;
  // A null `der` makes OpenSSL allocate the output buffer, which is why it is copied out and then
  // released with `OPENSSL_free`.
  const int len = i2d_ECDSA_SIG(sig, &der);
  std::vector<unsigned char> out(der, der + len);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

void BM_SnpVerdictFloor(benchmark::State& state) {
  const auto report = milan_report();
  const auto vcek_der = milan_vcek();
  // `d2i_X509` advances the pointer it is given, hence a separate variable.
  const unsigned char* p = vcek_der.data();
  X509Ptr vcek(d2i_X509(nullptr, &p, static_cast<long>(vcek_der.size())), &X509_free);
  const auto& roots = za::builtin_snp_roots().milan;
  X509Ptr ark = pem_certificate(roots.ark_pem);
  X509Ptr ask = pem_certificate(roots.ask_pem);
  const auto sig = report_signature_der(report);
  // Borrowed from `vcek`, which must outlive it; it is not freed here.
  EVP_PKEY* vcek_key = X509_get0_pubkey(vcek.get());
  for (auto _ : state) {
    // `X509_verify` checks only the signature, not dates or names. It can return a negative value
    // on error, so success is tested as exactly 1.
    bool ok = X509_verify(ark.get(), X509_get0_pubkey(ark.get())) == 1;
    // `&=` does not short-circuit, so a failed check never shortens the work measured.
    ok &= X509_verify(ask.get(), X509_get0_pubkey(ark.get())) == 1;
    ok &= X509_verify(vcek.get(), X509_get0_pubkey(ask.get())) == 1;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The signed part is the report's first 0x2A0 (672) bytes, everything before the signature.
    // The context is new in each iteration, so its allocation counts in the time.
    ok &= EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha384(), nullptr, vcek_key) == 1 &&
          EVP_DigestVerify(md.get(), sig.data(), sig.size(), report.data(), 0x2A0) == 1;
    if (!ok) state.SkipWithError("floor check failed");
  }
}
BENCHMARK(BM_SnpVerdictFloor)->Unit(benchmark::kMicrosecond);

// The floor's two parts: one certificate signature (RSA-4096 PSS) and the report's P-384 check.
void BM_SnpFloorOneRsa(benchmark::State& state) {
  const auto& roots = za::builtin_snp_roots().milan;
  X509Ptr ark = pem_certificate(roots.ark_pem);
  X509Ptr ask = pem_certificate(roots.ask_pem);
  // Three times this plus the ECDSA benchmark should come close to the whole floor.
  for (auto _ : state) benchmark::DoNotOptimize(X509_verify(ask.get(), X509_get0_pubkey(ark.get())));
}
BENCHMARK(BM_SnpFloorOneRsa)->Unit(benchmark::kMicrosecond);

void BM_SnpFloorEcdsa(benchmark::State& state) {
  const auto report = milan_report();
  const auto vcek_der = milan_vcek();
  const unsigned char* p = vcek_der.data();
  X509Ptr vcek(d2i_X509(nullptr, &p, static_cast<long>(vcek_der.size())), &X509_free);
  const auto sig = report_signature_der(report);
  EVP_PKEY* vcek_key = X509_get0_pubkey(vcek.get());
  for (auto _ : state) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Same steps as in the floor, context allocation included, so the two timings can be compared.
    benchmark::DoNotOptimize(EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha384(), nullptr, vcek_key) == 1 &&
                             EVP_DigestVerify(md.get(), sig.data(), sig.size(), report.data(), 0x2A0) == 1);
  }
}
BENCHMARK(BM_SnpFloorEcdsa)->Unit(benchmark::kMicrosecond);

}  // namespace

// Appraisal of the genuine SGX DCAP quote with its collateral in memory (no network): the
// whole check (PCK chain with both CRLs, TCB info and QE identity chains and signatures, QE
// report, attestation key binding, quote signature, TCB level), and its parts; and its floor,
// OpenSSL's P-256 verifies of the signatures a quote brings, keys parsed and signatures decoded
// beforehand. Ends with `openssl speed ecdsap256` from the same run.
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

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

// One P-256 / SHA-256 verify with everything decoded: a key, the signed bytes, a DER signature.
struct Verify {
  EVP_PKEY* key;
  std::vector<unsigned char> message;
  std::vector<unsigned char> signature;
};

std::vector<unsigned char> der_signature(std::span<const std::uint8_t> raw) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(sig, &der);
  std::vector<unsigned char> out(der, der + size);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

std::vector<X509*> certificates(const std::string& pem) {
  std::vector<X509*> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) out.push_back(cert);
  BIO_free(bio);
  return out;
}

template <typename T, int (*Encode)(T*, unsigned char**)>
std::vector<unsigned char> signed_part(T* item) {
  unsigned char* der = nullptr;
  const int size = Encode(item, &der);
  std::vector<unsigned char> out(der, der + size);
  OPENSSL_free(der);
  return out;
}

std::vector<unsigned char> bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }
std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The seven P-256 signatures of the genuine quote and its collateral that a quote brings: the
// quote's, the QE report's, the PCK certificate's, the PCK CA's, the PCK CRL's, the TCB info's and
// the QE identity's.
const std::vector<Verify>& floor_verifies() {
  static const std::vector<Verify> verifies = [] {
    static const SgxQuote q = *parse_sgx_quote(quote());
    const std::vector<X509*> pck = certificates(q.pck_chain_pem);  // leaf, PCK CA, root
    const std::vector<X509*> tcb = certificates(collateral().tcb_info_issuer_chain);
    const unsigned char* p = collateral().pck_crl.data();
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(collateral().pck_crl.size()));
    std::uint8_t spki[91] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                             0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    std::memcpy(spki + 27, q.attestation_key.data(), 64);
    const unsigned char* k = spki;
    EVP_PKEY* attestation_key = d2i_PUBKEY(nullptr, &k, sizeof spki);
    auto certificate = [](X509* cert, X509* issuer) {
      const ASN1_BIT_STRING* sig = nullptr;
      X509_get0_signature(&sig, nullptr, cert);
      return Verify{X509_get0_pubkey(issuer), signed_part<X509, i2d_re_X509_tbs>(cert),
                    std::vector<unsigned char>(sig->data, sig->data + sig->length)};
    };
    const ASN1_BIT_STRING* crl_sig = nullptr;
    X509_CRL_get0_signature(crl, &crl_sig, nullptr);
    return std::vector<Verify>{
        {attestation_key, bytes_of(q.signed_area), der_signature(q.quote_signature)},
        {X509_get0_pubkey(pck[0]), bytes_of(q.qe_report_bytes), der_signature(q.qe_report_signature)},
        certificate(pck[0], pck[1]),
        certificate(pck[1], pck[2]),
        {X509_get0_pubkey(pck[1]), signed_part<X509_CRL, i2d_re_X509_CRL_tbs>(crl),
         std::vector<unsigned char>(crl_sig->data, crl_sig->data + crl_sig->length)},
        {X509_get0_pubkey(tcb[0]), bytes_of(collateral().tcb_info), der_signature(collateral().tcb_info_signature)},
        {X509_get0_pubkey(tcb[0]), bytes_of(collateral().qe_identity),
         der_signature(collateral().qe_identity_signature)},
    };
  }();
  return verifies;
}

void BM_SgxAppraisalFloor(benchmark::State& state) {
  const EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  for (auto _ : state) {
    for (const Verify& v : floor_verifies()) {
      EVP_MD_CTX* md = EVP_MD_CTX_new();
      const bool ok = EVP_DigestVerifyInit(md, nullptr, sha256, nullptr, v.key) == 1 &&
                      EVP_DigestVerify(md, v.signature.data(), v.signature.size(), v.message.data(),
                                       v.message.size()) == 1;
      EVP_MD_CTX_free(md);
      if (!ok) state.SkipWithError("a floor signature did not verify");
    }
  }
}
BENCHMARK(BM_SgxAppraisalFloor)->Unit(benchmark::kMicrosecond);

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

/*
 * Builds an RSA-signed chain of three certificates, and SEV-SNP reports signed with a P-384 key.
 * make_test_chain returns the last certificate's key in TestChain, and passing that key to
 * make_signed_report makes report and certificate match. The RSA keys live in function statics and
 * are shared by the chains of a process, while the P-384 key is new for each chain. The remaining
 * helpers encode bytes and load fixture files.
 */
#include "test_pki.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "quorvel/codec.hpp"

namespace zentora_attest::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

TestKey generate(const char* type, const char* param) {
  EVP_PKEY* key = nullptr;
  // param is ignored for RSA. The cast matters because EVP_PKEY_Q_keygen is variadic and reads the
  // bit count as a size_t.
  if (std::string_view(type) == "RSA") key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  else key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", param);
  check(key != nullptr, "keygen");
  return TestKey(key, PkeyFree{});
}

// Generated on first use and kept, since RSA key generation is slow.
const TestKey& ark_key() {
  static TestKey key = generate("RSA", nullptr);
  return key;
}
const TestKey& ask_key() {
  static TestKey key = generate("RSA", nullptr);
  return key;
}
// Signs the ASK when a broken link is wanted: the issuer name still matches, but the signature
// does not verify under the ARK's key.
const TestKey& stranger_key() {
  static TestKey key = generate("RSA", nullptr);
  return key;
}

X509* make_cert(const char* cn, const char* issuer_cn, EVP_PKEY* subject_key, EVP_PKEY* signer, bool pss,
                std::int64_t not_before, std::int64_t not_after) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The dates are passed as the base time with zero offsets; the cast requires a 64-bit time_t.
  X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, reinterpret_cast<time_t*>(&not_before));
  X509_time_adj_ex(X509_getm_notAfter(cert), 0, 0, reinterpret_cast<time_t*>(&not_after));
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_NAME_add_entry_by_txt(X509_get_issuer_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(issuer_cn), -1, -1, 0);
  X509_set_pubkey(cert, subject_key);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  check(EVP_DigestSignInit(md, &pctx, EVP_sha384(), nullptr, signer) == 1, "sign init");
  // Padding has to be set between init and signing. Left alone, RSA signs with PKCS#1 v1.5. The
  // salt is 48 bytes, the SHA-384 digest length.
  if (pss) {
    check(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1, "pss");
    check(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 48) == 1, "salt");
    check(EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha384()) == 1, "mgf1");
  }
  check(X509_sign_ctx(cert, md) > 0, "sign");
  EVP_MD_CTX_free(md);
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

Bytes to_der(X509* cert) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// Least significant byte first, with no bounds check: policy 0x30000 written at 0x008 in 8 bytes
// puts 0x03 at 0x00A and zeros in the rest.
void put_le(Bytes& out, std::size_t offset, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TestChain make_test_chain(const ChainOptions& options) {
  TestKey vcek_key = generate("EC", "P-384");
  X509* ark = make_cert("ARK-Test", "ARK-Test", ark_key().get(), ark_key().get(), true, options.not_before,
                        options.not_after);
  X509* ask = make_cert("SEV-Test", "ARK-Test", ask_key().get(),
                        options.ask_signed_by_ark ? ark_key().get() : stranger_key().get(), true,
                        options.not_before, options.not_after);
  // Has its own end date, so a test can expire this certificate while its issuers stay valid.
  X509* vcek = make_cert("SEV-VCEK", "SEV-Test", vcek_key.get(), ask_key().get(), options.vcek_pss,
                         options.not_before, options.vcek_not_after);
  TestChain chain{to_pem(ark), to_pem(ask), to_der(vcek), vcek_key};
  X509_free(ark);
  X509_free(ask);
  X509_free(vcek);
  return chain;
}

SnpRoots roots_for_all(const TestChain& chain) {
  SnpRootCertificates certs{chain.ark_pem, chain.ask_pem};
  return SnpRoots{certs, certs, certs};
}

Bytes make_signed_report(const TestKey& key, const ReportFields& fields) {
  // Zero-filled, so bytes not written below read as zero.
  Bytes report(kSnpReportSize, 0);
  put_le(report, 0x000, fields.version, 4);
  put_le(report, 0x004, fields.guest_svn, 4);
  put_le(report, 0x008, fields.policy, 8);
  put_le(report, 0x034, 1, 4);  // ECDSA P-384 with SHA-384
  // Addition here and XOR for the block at 0x090 make the two patterns differ: with fill 0xA5
  // their second bytes are 0xA6 and 0xA4.
  for (std::size_t i = 0; i < 64; ++i) report[0x050 + i] = static_cast<std::uint8_t>(fields.fill + i);
  if (fields.report_data) std::copy(fields.report_data->begin(), fields.report_data->end(), report.begin() + 0x050);
  for (std::size_t i = 0; i < 48; ++i) report[0x090 + i] = static_cast<std::uint8_t>(fields.fill ^ i);
  put_le(report, 0x180, fields.reported_tcb, 8);
  report[0x188] = fields.cpuid_family;
  report[0x189] = fields.cpuid_model;
  for (std::size_t i = 0; i < 64; ++i) report[0x1A0 + i] = static_cast<std::uint8_t>(0x10 + i);

  EVP_MD_CTX* md = EVP_MD_CTX_new();
  check(EVP_DigestSignInit(md, nullptr, EVP_sha384(), nullptr, key.get()) == 1, "report sign init");
  size_t sig_len = 0;
  // Signs the leading kSnpSignedAreaSize bytes, so fields in that range must be in place by now.
  check(EVP_DigestSign(md, nullptr, &sig_len, report.data(), kSnpSignedAreaSize) == 1, "report sign size");
  Bytes der(sig_len);
  check(EVP_DigestSign(md, der.data(), &sig_len, report.data(), kSnpSignedAreaSize) == 1, "report sign");
  EVP_MD_CTX_free(md);
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig_len));
  check(sig != nullptr, "sig decode");
  const BIGNUM* r = ECDSA_SIG_get0_r(sig);
  const BIGNUM* s = ECDSA_SIG_get0_s(sig);
  std::uint8_t buf[72];
  // Little-endian with zero padding: a P-384 value needs at most 48 bytes, leaving at least 24
  // zero bytes at the end. 0x2A0 + 72 is 0x2E8, where s begins.
  BN_bn2lebinpad(r, buf, 72);
  std::copy_n(buf, 72, report.begin() + 0x2A0);
  BN_bn2lebinpad(s, buf, 72);
  std::copy_n(buf, 72, report.begin() + 0x2E8);
  ECDSA_SIG_free(sig);
  return report;
}

std::string base64(const Bytes& bytes) { return quorvel::codec::base64_encode(bytes); }

Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  check(in.good(), "fixture missing");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes milan_report_bytes() {
  const Bytes hex = read_fixture("milan-report.hex");
  // Trailing line breaks and spaces are cut from this text, so a newline at the file's end does
  // not reach the hex decoder.
  std::string text(hex.begin(), hex.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  auto bytes = quorvel::codec::hex_decode(text);
  check(bytes.has_value(), "report hex");
  return *bytes;
}

}  // namespace zentora_attest::testing

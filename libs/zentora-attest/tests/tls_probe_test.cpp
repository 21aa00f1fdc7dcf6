// TLS key probe against a local TLS server with a test CA as the only root; the DER walk.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "quorvel/codec.hpp"
#include "test_certs.hpp"
#include "tls_test_server.hpp"
#include "zentora_attest/tls_probe.hpp"

namespace zentora_attest {
namespace {

using testing::CertBytes;

std::string sha256_hex(const CertBytes& bytes) {
  std::uint8_t d[32];
  SHA256(bytes.data(), bytes.size(), d);
  return quorvel::codec::hex_encode(d);
}

// The SPKI digest computed by OpenSSL, independently of the probe's own DER walk.
std::string openssl_spki_sha256(const testing::Cert& cert) {
  unsigned char* der = nullptr;
  // Encodes the whole SubjectPublicKeyInfo, algorithm identifier included, and not just the key
  // bits.
  const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
  CertBytes spki(der, der + len);
  OPENSSL_free(der);
  return sha256_hex(spki);
}

// One root and one leaf key shared by the certificates made here. leaf() varies the names, end
// date and issuer but keeps the key, so a server can present whichever leaf it is given with the
// same private key.
struct TestPki {
  testing::Key ca_key = testing::make_p256_key();
  testing::Key leaf_key = testing::make_p256_key();
  testing::Cert ca;
  TestPki() {
    testing::CertSpec spec;
    spec.subject_cn = "Quorvel Test Root";
    spec.ca = true;
    ca = testing::make_cert(spec, ca_key, nullptr, ca_key);
  }
  testing::Cert leaf(std::vector<std::string> dns, std::vector<std::string> ips, std::int64_t not_after = 2'200'000'000,
                     bool self_signed = false) const {
    testing::CertSpec spec;
    spec.subject_cn = "probe leaf";
    spec.serial = 7;
    spec.dns_names = std::move(dns);
    spec.ip_addresses = std::move(ips);
    spec.not_after = not_after;
    // Signed by its own key with itself as issuer, so no path leads to the test root.
    if (self_signed) return testing::make_cert(spec, leaf_key, nullptr, leaf_key);
    return testing::make_cert(spec, leaf_key, ca, ca_key);
  }
};

// Built once on first use. The trusted root and the server certificates have to come from the same
// instance, or the chains would not verify.
const TestPki& pki() {
  static const TestPki p;
  return p;
}

TlsProbeOptions test_roots() {
  TlsProbeOptions o;
  o.roots_pem = testing::pem_of(pki().ca);
  return o;
}

// Dials the server by name and by address, as the leaf lists both, and compares the digests with
// ones computed directly from the leaf.
TEST(TlsProbe, GoodChainGivesBothDigests) {
  const auto leaf = pki().leaf({"localhost"}, {"127.0.0.1"});
  testing::TlsTestServer server(testing::pem_of(leaf) + testing::pem_of(pki().ca), testing::key_pem_of(pki().leaf_key));
  for (const char* host : {"localhost", "127.0.0.1"}) {
    auto hashes = probe_tls_peer_spki(host, server.port(), test_roots());
    ASSERT_TRUE(hashes.ok()) << host << ": " << hashes.error_message();
    EXPECT_EQ(hashes->peer_spki_sha256, openssl_spki_sha256(leaf)) << host;
    EXPECT_EQ(hashes->peer_cert_sha256, sha256_hex(testing::der_of(leaf))) << host;
  }
}

// The server is told not to answer, and io_timeout is cut to 200 ms to keep the wait short. The
// result must still be ok: the certificate is known from the handshake, so a missing reply is no
// error.
TEST(TlsProbe, SilentServerStillYieldsDigestsAfterTheReadTimeOut) {
  const auto leaf = pki().leaf({"localhost"}, {});
  testing::TlsTestServer server(testing::pem_of(leaf), testing::key_pem_of(pki().leaf_key), /*answer=*/false);
  TlsProbeOptions o = test_roots();
  o.io_timeout = std::chrono::milliseconds(200);
  auto hashes = probe_tls_peer_spki("localhost", server.port(), o);
  ASSERT_TRUE(hashes.ok()) << hashes.error_message();
  EXPECT_EQ(hashes->peer_cert_sha256, sha256_hex(testing::der_of(leaf)));
}

TEST(TlsProbe, Failures) {
  const auto& p = pki();
  // expected is a prefix of the error. Where it ends in "failed: " the reason is left open; the
  // expired leaf pins it. That leaf was valid for 100 seconds, from 1'600'000'000 to
  // 1'600'000'100. The last two hosts must be turned down as names, with an error that does not
  // mention the certificate.
  const struct {
    const char* name;
    testing::Cert leaf;
    const char* host;
    const char* expected;
  } cases[] = {
      {"wrong host", p.leaf({"other.example"}, {}), "localhost", "tls: write: certificate verify failed: "},
      {"expired leaf", p.leaf({"localhost"}, {}, 1'600'000'100), "localhost",
       "tls: write: certificate verify failed: certificate has expired"},
      {"self-signed", p.leaf({"localhost"}, {}, 2'200'000'000, true), "localhost", "tls: write: certificate verify failed: "},
      {"IP not in the certificate", p.leaf({"localhost"}, {}), "127.0.0.1", "tls: write: certificate verify failed: "},
      {"bracketed IPv6", p.leaf({"localhost"}, {}), "[::1]", "tls: server name: invalid dns name"},
      {"bad name", p.leaf({"localhost"}, {}), "-bad-.example", "tls: server name: invalid dns name"},
  };
  for (const auto& c : cases) {
    // p.leaf_key fits every case because leaf() gives each certificate that key.
    testing::TlsTestServer server(testing::pem_of(c.leaf), testing::key_pem_of(p.leaf_key));
    auto hashes = probe_tls_peer_spki(c.host, server.port(), test_roots());
    ASSERT_FALSE(hashes.ok()) << c.name;
    EXPECT_TRUE(hashes.error_message().starts_with(c.expected)) << c.name << ": " << hashes.error_message();
  }
}

TEST(TlsProbe, RefusedConnectionNamesHostAndPort) {
  // A port that was just free: bind, read the port, close.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed port lets the kernel choose a free one; getsockname then writes it into addr.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const std::uint16_t port = ntohs(addr.sin_port);
  auto hashes = probe_tls_peer_spki("127.0.0.1", port, test_roots());
  ASSERT_FALSE(hashes.ok());
  EXPECT_EQ(hashes.error_message(), "tls: tcp 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST(TlsProbe, BuiltInRootsComeFromTheMozillaSet) {
  EXPECT_GT(builtin_web_root_count(), 100U);
  std::size_t found = 0;
  // The assignment inside the condition moves at to the next marker, and ++at steps past its first
  // character so the same one is not counted twice. npos ends the loop.
  for (std::size_t at = 0; (at = builtin_web_roots_pem().find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; ++at) ++found;
  EXPECT_EQ(found, builtin_web_root_count());
  // A server under the test CA is refused with the built-in roots.
  const auto leaf = pki().leaf({"localhost"}, {});
  testing::TlsTestServer server(testing::pem_of(leaf), testing::key_pem_of(pki().leaf_key));
  // No options are passed, so the defaults apply and the test root is unknown.
  auto hashes = probe_tls_peer_spki("localhost", server.port());
  ASSERT_FALSE(hashes.ok());
  EXPECT_TRUE(hashes.error_message().starts_with("tls: write: certificate verify failed: ")) << hashes.error_message();
}

// ---- DER walk ----

CertBytes fixture(const std::string& name) {
  std::ifstream in(std::string(ZENTORA_ATTEST_FIXTURES) + "/" + name, std::ios::binary);
  return CertBytes(std::istreambuf_iterator<char>(in), {});
}

CertBytes pem_file_der(const std::string& path) {
  std::ifstream in(path);
  const std::string pem((std::istreambuf_iterator<char>(in)), {});
  // The BIO reads pem in place without copying, so pem must outlive it. Just the first certificate
  // in the file is parsed.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  testing::Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), X509_free);
  BIO_free(bio);
  return testing::der_of(cert);
}

TEST(DerWalk, DigestsOfKnownCertificates) {
  // Digests from `openssl x509 -pubkey | openssl pkey -pubin -outform der | sha256sum` and sha256sum.
  auto vcek = cert_hashes_hex(fixture("milan-vcek.der"));  // EC P-384, short-form SPKI length
  ASSERT_TRUE(vcek.ok()) << vcek.error_message();
  EXPECT_EQ(vcek->peer_spki_sha256, "dbe2632257a1107452599de674e7061eb4967d1859bb7c967813698eb7cec3e1");
  EXPECT_EQ(vcek->peer_cert_sha256, "3bbfb6ee259f75a95d13168cfdf2e034181bb93c7c016825731cbe8ea16c95e1");
  // RSA-4096: the SubjectPublicKeyInfo's length is long form (0x82 0x02 0x22).
  auto ark = cert_hashes_hex(pem_file_der(std::string(ZENTORA_ATTEST_TEST_DIR) + "/../roots/milan-ark.pem"));
  ASSERT_TRUE(ark.ok()) << ark.error_message();
  // 0x0222 is 546 bytes of content, read from two big-endian length bytes.
  EXPECT_EQ(ark->peer_spki_sha256, "9f056bee44377e29308cb5ffa895bdfb62d18881fa6bed8d6f075b0204089cb9");
  EXPECT_EQ(ark->peer_cert_sha256, "69d063b45344d26a2e94e1f4210de49ef555308287d4c174445c95639a540bcd");
}

TEST(DerWalk, VersionOneCertificateAndTrailingBytes) {
  testing::CertSpec spec;
  spec.subject_cn = "v1";
  spec.v1 = true;
  const auto v1 = testing::make_cert(spec, pki().leaf_key, pki().ca, pki().ca_key);
  CertBytes der = testing::der_of(v1);
  ASSERT_NE(der[4 + (der[1] == 0x82 ? 2 : der[1] > 0x80 ? 1 : 0)], 0xA0);  // no explicit version element
  // Without the version element the key follows five fields (serial, signature algorithm, issuer,
  // validity, subject) rather than six, so a walk that skipped a fixed six would land past the
  // key.
  auto spki = spki_sha256_hex(der);
  ASSERT_TRUE(spki.ok()) << spki.error_message();
  EXPECT_EQ(*spki, openssl_spki_sha256(v1));

  // Two bytes after the outer SEQUENCE: the key digest must stay the same, while the certificate
  // digest covers the whole input, tail included.
  der.push_back(0x00);
  der.push_back(0x01);
  auto with_tail = cert_hashes_hex(der);
  ASSERT_TRUE(with_tail.ok());
  EXPECT_EQ(with_tail->peer_spki_sha256, openssl_spki_sha256(v1));
  EXPECT_EQ(with_tail->peer_cert_sha256, sha256_hex(der));
  EXPECT_EQ(with_tail->peer_cert_sha256.size(), 64U);
}

TEST(DerWalk, ErrorTexts) {
  // {0x30, 0x05, 0x02, 0x00} promises five bytes and has two; 0x81 0x10 promises 16 and also has
  // two. In the last case the lengths 0x0C and 0x0A (12 and 10) are correct, and five empty
  // INTEGERs use up the tbs, so the skipping succeeds and the key is what is absent. With a single
  // INTEGER the skipping itself runs out, hence the different text.
  const struct {
    const char* name;
    CertBytes der;
    const char* expected;
  } cases[] = {
      {"one byte", {0x30}, "tls: der truncated"},
      {"indefinite length", {0x30, 0x80, 0x00, 0x00}, "tls: der length"},
      {"five length bytes", {0x30, 0x85, 0, 0, 0, 0, 1, 0}, "tls: der length"},
      {"length bytes missing", {0x30, 0x82, 0x01}, "tls: der length"},
      {"past the buffer", {0x30, 0x05, 0x02, 0x00}, "tls: der out of range"},
      {"long form past the buffer", {0x30, 0x81, 0x10, 0x02, 0x00}, "tls: der out of range"},
      {"not a sequence", {0x02, 0x01, 0x00}, "tls: cert not SEQUENCE"},
      {"tbs not a sequence", {0x30, 0x02, 0x02, 0x00}, "tls: tbs not SEQUENCE"},
      {"tbs too short to skip", {0x30, 0x04, 0x30, 0x02, 0x02, 0x00}, "tls: der truncated"},
      {"nothing after the subject", {0x30, 0x0C, 0x30, 0x0A, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0}, "tls: der short"},
  };
  for (const auto& c : cases) {
    auto r = cert_hashes_hex(c.der);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error_message(), c.expected) << c.name;
  }
  // Tag 0x04, then 0x81 says one length byte follows, and 0x01 is the length: 0xAA is the content
  // and 0xBB the rest. DER would write this length as a plain 0x01, yet the reader takes the long
  // form.
  auto tlv = read_der_tlv(CertBytes{0x04, 0x81, 0x01, 0xAA, 0xBB});
  ASSERT_TRUE(tlv.ok());
  EXPECT_EQ(tlv->tag, 0x04);
  EXPECT_EQ(tlv->content.size(), 1U);
  EXPECT_EQ(tlv->rest.size(), 1U);
}

}  // namespace
}  // namespace zentora_attest

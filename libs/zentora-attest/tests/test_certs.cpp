/*
 * Makes X.509 test material through OpenSSL and hands it back as shared pointers that free the
 * OpenSSL object, or as plain bytes and strings. make_cert turns a CertSpec into a certificate in
 * a fixed order: names, validity and public key, then extensions, then the signature. ServerPki
 * uses it twice, since the leaf needs the finished root for its issuer name and key identifier.
 * Failures caught by check surface as std::runtime_error.
 */
#include "test_certs.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace zentora_attest::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certs: ") + what);
}

// The value string uses OpenSSL's config syntax. The context carries both certificates so that
// "hash" can read the subject's key and "keyid" the issuer's key identifier.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // -1 appends, and X509_add_ext stores a copy, so the local extension is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void set_time(ASN1_TIME* t, std::int64_t unix_seconds) {
  check(ASN1_TIME_set(t, static_cast<time_t>(unix_seconds)) != nullptr, "time");
}

}  // namespace

Key make_p256_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key != nullptr, "keygen");
  return Key(key, EVP_PKEY_free);
}

Cert make_cert(const CertSpec& spec, const Key& subject_key, const Cert& issuer, const Key& issuer_key) {
  Cert cert(X509_new(), X509_free);
  X509* c = cert.get();
  // The version field counts from zero: 0 is version 1 and 2 is version 3, which extensions
  // require.
  X509_set_version(c, spec.v1 ? 0 : 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), spec.serial);
  set_time(X509_getm_notBefore(c), spec.not_before);
  set_time(X509_getm_notAfter(c), spec.not_after);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.subject_cn.c_str()), -1, -1, 0);
  // With no issuer the name is copied from the certificate itself, so the subject must already be
  // filled in.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer.get()) : X509_get_subject_name(c));
  X509_set_pubkey(c, subject_key.get());
  X509* issuer_cert = issuer ? issuer.get() : c;
  if (spec.v1) {
    check(X509_sign(c, issuer_key.get(), EVP_sha256()) > 0, "sign");
    return cert;
  }
  add_ext(c, issuer_cert, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add_ext(c, issuer_cert, NID_key_usage, spec.ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  // Needs the public key set above. In a self-signed certificate the next line reads this
  // extension back from the same object, and keyid:always fails if it finds no identifier, so the
  // order matters.
  add_ext(c, issuer_cert, NID_subject_key_identifier, "hash");
  add_ext(c, issuer_cert, NID_authority_key_identifier, "keyid:always");
  std::string san;
  for (const auto& d : spec.dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : spec.ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!san.empty()) add_ext(c, issuer_cert, NID_subject_alt_name, san.c_str());
  for (const auto& [oid, der] : spec.extensions) {
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, der.data(), static_cast<int>(der.size()));
    // The 0 marks the extension non-critical. The OID and data are copied in, which is why all
    // three objects are freed below.
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, 0, data);
    check(ext != nullptr, "custom extension");
    X509_add_ext(c, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(obj);
  }
  // Signing comes last because the signature covers the extensions; adding one afterwards would
  // invalidate it.
  check(X509_sign(c, issuer_key.get(), EVP_sha256()) > 0, "sign");
  return cert;
}

CertBytes make_crl(const Cert& issuer, const Key& issuer_key, const std::vector<long>& revoked_serials,
                   std::int64_t this_update, std::int64_t next_update) {
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.get()));
  // One ASN1_TIME serves for every date here, as the setters copy it.
  ASN1_TIME* t = ASN1_TIME_new();
  set_time(t, this_update);
  X509_CRL_set1_lastUpdate(crl, t);
  set_time(t, next_update);
  X509_CRL_set1_nextUpdate(crl, t);
  for (long serial : revoked_serials) {
    X509_REVOKED* r = X509_REVOKED_new();
    ASN1_INTEGER* s = ASN1_INTEGER_new();
    ASN1_INTEGER_set(s, serial);
    X509_REVOKED_set_serialNumber(r, s);
    set_time(t, this_update);
    X509_REVOKED_set_revocationDate(r, t);
    // add0 hands r to the CRL, so it is not freed here, unlike the serial, which was copied.
    X509_CRL_add0_revoked(crl, r);
    ASN1_INTEGER_free(s);
  }
  ASN1_TIME_free(t);
  X509_CRL_sort(crl);
  check(X509_CRL_sign(crl, issuer_key.get(), EVP_sha256()) > 0, "crl sign");
  unsigned char* der = nullptr;
  const int len = i2d_X509_CRL(crl, &der);
  CertBytes out(der, der + len);
  OPENSSL_free(der);
  X509_CRL_free(crl);
  return out;
}

ServerPki::ServerPki(const std::string& root_cn, const std::string& leaf_cn, std::vector<std::string> dns_names,
                     std::vector<std::string> ip_addresses)
    : ca_key(make_p256_key()), leaf_key(make_p256_key()) {
  CertSpec root;
  root.subject_cn = root_cn;
  root.ca = true;
  ca = make_cert(root, ca_key, nullptr, ca_key);
  CertSpec site;
  site.subject_cn = leaf_cn;
  site.serial = 9;
  site.dns_names = std::move(dns_names);
  site.ip_addresses = std::move(ip_addresses);
  leaf = make_cert(site, leaf_key, ca, ca_key);
}

std::string pem_of(const Cert& cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert.get());
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // The pointer refers to the BIO's own memory, so the text is copied before BIO_free.
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

CertBytes der_of(const Cert& cert) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert.get(), &der);
  CertBytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

std::string key_pem_of(const Key& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

CertBytes sign_raw_p256(const Key& key, const std::uint8_t* data, std::size_t size) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t sig_len = 0;
  check(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1, "sign init");
  // A null output asks for the largest possible DER size. The second call then sets sig_len to the
  // real length, so the buffer may end in unused bytes.
  check(EVP_DigestSign(md, nullptr, &sig_len, data, size) == 1, "sign size");
  CertBytes der(sig_len);
  check(EVP_DigestSign(md, der.data(), &sig_len, data, size) == 1, "sign");
  EVP_MD_CTX_free(md);
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig_len));
  CertBytes raw(64);
  // r and s take 32 bytes apiece, big-endian with leading zeros, so a 31-byte r still leaves s at
  // offset 32.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return raw;
}

CertBytes public_xy(const Key& key) {
  std::size_t len = 0;
  check(EVP_PKEY_get_octet_string_param(key.get(), "encoded-pub-key", nullptr, 0, &len) == 1, "pub len");
  CertBytes point(len);
  check(EVP_PKEY_get_octet_string_param(key.get(), "encoded-pub-key", point.data(), len, &len) == 1, "pub");
  // 65 is the 0x04 prefix plus two 32-byte coordinates.
  check(len == 65 && point[0] == 0x04, "uncompressed point");
  return CertBytes(point.begin() + 1, point.end());
}

}  // namespace zentora_attest::testing

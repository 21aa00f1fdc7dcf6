// Small X.509 builder for tests: P-256 keys, certificates (CA or leaf, optional SAN and extra
// extensions), CRLs, PEM/DER output. Throws std::runtime_error on an OpenSSL failure.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zentora_attest::testing {

using CertBytes = std::vector<std::uint8_t>;
using Key = std::shared_ptr<EVP_PKEY>;
using Cert = std::shared_ptr<X509>;

Key make_p256_key();

struct CertSpec {
  std::string subject_cn;
  long serial = 1;
  bool ca = false;
  std::int64_t not_before = 1'600'000'000;  // 2020-09-13
  std::int64_t not_after = 2'200'000'000;   // 2039-09-19
  std::vector<std::string> dns_names;       // subjectAltName DNS entries
  std::vector<std::string> ip_addresses;    // subjectAltName IP entries
  // Extra extensions: (OID text, DER value) pairs.
  std::vector<std::pair<std::string, CertBytes>> extensions;
  bool v1 = false;  // a version 1 certificate: no version element, no extensions
};

// Signed by `issuer_key` with `issuer` as issuer name (self-signed when issuer is null).
Cert make_cert(const CertSpec& spec, const Key& subject_key, const Cert& issuer, const Key& issuer_key);

// A CRL by `issuer` listing `revoked_serials`, valid from `this_update` to `next_update`.
CertBytes make_crl(const Cert& issuer, const Key& issuer_key, const std::vector<long>& revoked_serials,
                   std::int64_t this_update, std::int64_t next_update);

// A test root and one server certificate under it (serial 9) naming the given hosts.
struct ServerPki {
  Key ca_key;
  Key leaf_key;
  Cert ca;
  Cert leaf;
  ServerPki(const std::string& root_cn, const std::string& leaf_cn, std::vector<std::string> dns_names,
            std::vector<std::string> ip_addresses);
};

std::string pem_of(const Cert& cert);
CertBytes der_of(const Cert& cert);
std::string key_pem_of(const Key& key);

// ECDSA P-256 / SHA-256 signature as raw r||s.
CertBytes sign_raw_p256(const Key& key, const std::uint8_t* data, std::size_t size);
// The uncompressed public point without its 0x04 prefix (x||y).
CertBytes public_xy(const Key& key);

}  // namespace zentora_attest::testing

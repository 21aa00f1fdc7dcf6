// Helpers shared by the SGX files (private to the library).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "openssl_handles.hpp"
#include "quorvel/result.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest::detail {

// The certificates of one appraisal. A PEM chain is split into DER blocks and each distinct
// certificate is parsed once (parsing dominates the cost of an appraisal on OpenSSL 3); a block
// equal to the pinned root yields the pinned root itself.
class CertPool {
 public:
  CertPool() = default;
  // `root` stays owned by the caller and must outlive the pool.
  CertPool(X509* root, SgxBytes root_der) : root_(root), root_der_(std::move(root_der)) {}

  // The certificates of a PEM text, in order. Errors: "{what}: no certificate",
  // "{what}: unreadable certificate".
  quorvel::Result<std::vector<X509*>> chain(std::string_view pem, std::string_view what);

  // Certificates kept beyond this pool: a block is looked up there first, and what this pool
  // parses is offered to it (it returns the certificate to use, or null to leave it here).
  struct Keeper {
    std::function<X509*(const SgxBytes& der)> find;
    std::function<X509*(const SgxBytes& der, X509* parsed)> keep;
  };
  void keep_in(Keeper keeper) { keeper_ = std::move(keeper); }

 private:
  X509* root_ = nullptr;
  SgxBytes root_der_;
  Keeper keeper_;
  std::vector<std::pair<SgxBytes, UniqueX509>> parsed_;
};

// The PCK leaf of a quote's certification data, its SGX extension and its CA
// ("processor" or "platform", from the issuer's common name).
struct PckLeaf {
  std::vector<X509*> chain;  // leaf first, as carried by the quote; owned by the pool
  PckSgxExtension extension;
  std::string ca;
};
quorvel::Result<PckLeaf> pck_leaf_of(const SgxQuote& quote, CertPool& pool);

// The SGX extension of a parsed certificate.
quorvel::Result<PckSgxExtension> read_pck_sgx_extension(X509* certificate);

// A signed collateral answer ({"tcbInfo": {...}, "signature": "hex"}): the member's exact text
// and the decoded signature.
struct RawSignedBody {
  std::string body;
  SgxBytes signature;
};
quorvel::Result<RawSignedBody> split_signed_body(std::string_view document, std::string_view body_key);

}  // namespace zentora_attest::detail

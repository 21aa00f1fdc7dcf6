// Helpers shared by the SGX files (private to the library).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "openssl_handles.hpp"
#include "quorvel/result.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest::detail {

// Certificates of a PEM text, in order. Errors: "{what}: no certificate" and OpenSSL's text.
quorvel::Result<std::vector<UniqueX509>> read_pem_chain(std::string_view pem, std::string_view what);

// The PCK leaf of a quote's certification data, its SGX extension and its CA
// ("processor" or "platform", from the issuer's common name).
struct PckLeaf {
  std::vector<UniqueX509> chain;  // leaf first, as carried by the quote
  PckSgxExtension extension;
  std::string ca;
};
quorvel::Result<PckLeaf> pck_leaf_of(const SgxQuote& quote);

// A signed collateral answer ({"tcbInfo": {...}, "signature": "hex"}): the member's exact text
// and the decoded signature.
struct RawSignedBody {
  std::string body;
  SgxBytes signature;
};
quorvel::Result<RawSignedBody> split_signed_body(std::string_view document, std::string_view body_key);

}  // namespace zentora_attest::detail

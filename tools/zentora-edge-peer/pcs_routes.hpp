// The provisioning service's collateral answers for the peer's synthetic SGX platform: the
// PCK CRL, TCB info, QE identity and the root CA's CRL, with their issuer chains in headers.
#pragma once

#include <string>

#include <httplib.h>

#include "zentora_attest/sgx.hpp"

namespace edge_peer {

inline constexpr std::string_view kPcsPrefix = "/pcs";
inline constexpr std::string_view kRootCrlPath = "/pcs/root-ca.crl";

void add_pcs_routes(httplib::Server& server, const zentora_attest::SgxCollateral& collateral);

}  // namespace edge_peer

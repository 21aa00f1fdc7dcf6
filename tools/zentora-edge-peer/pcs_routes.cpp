/*
 * Serves one fixed set of SGX collateral over HTTP GET routes. Revocation lists go out as raw
 * bytes, while TCB info and QE identity are wrapped with their hex signatures; issuer chains
 * travel percent-encoded in headers, except for the root list, which has none.
 */
#include "pcs_routes.hpp"

#include "quorvel/codec.hpp"

namespace edge_peer {
namespace {

// Header values cannot hold raw line breaks, so a newline (0x0A) becomes "%0A": high nibble 0, low
// nibble 10. The unsigned char keeps bytes above 127 valid for isalnum and the table index.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string bytes_text(const zentora_attest::SgxBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// {"<key>":<body as signed>,"signature":"<hex>"}: the body's bytes stay exactly those signed.
std::string signed_body(std::string_view key, const std::string& body, const zentora_attest::SgxBytes& signature) {
  // Spliced as text because parsing and dumping again could reorder keys or change spacing and
  // break the signature.
  return "{\"" + std::string(key) + "\":" + body + ",\"signature\":\"" + quorvel::codec::hex_encode(signature) + "\"}";
}

}  // namespace

// Each handler captures its own copy of the collateral, so the caller's object need not outlive
// the server.
void add_pcs_routes(httplib::Server& server, const zentora_attest::SgxCollateral& c) {
  const std::string prefix(kPcsPrefix);
  server.Get(prefix + "/sgx/certification/v4/pckcrl", [c](const httplib::Request&, httplib::Response& res) {
    res.set_header("SGX-PCK-CRL-Issuer-Chain", percent_encoded(c.pck_crl_issuer_chain));
    res.set_content(bytes_text(c.pck_crl), "application/pkix-crl");
  });
  server.Get(prefix + "/sgx/certification/v4/tcb", [c](const httplib::Request&, httplib::Response& res) {
    res.set_header("TCB-Info-Issuer-Chain", percent_encoded(c.tcb_info_issuer_chain));
    res.set_content(signed_body("tcbInfo", c.tcb_info, c.tcb_info_signature), "application/json");
  });
  server.Get(prefix + "/sgx/certification/v4/qe/identity", [c](const httplib::Request&, httplib::Response& res) {
    res.set_header("SGX-Enclave-Identity-Issuer-Chain", percent_encoded(c.qe_identity_issuer_chain));
    res.set_content(signed_body("enclaveIdentity", c.qe_identity, c.qe_identity_signature), "application/json");
  });
  server.Get(std::string(kRootCrlPath), [c](const httplib::Request&, httplib::Response& res) {
    res.set_content(bytes_text(c.root_ca_crl), "application/pkix-crl");
  });
}

}  // namespace edge_peer

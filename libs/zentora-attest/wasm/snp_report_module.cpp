// The WebAssembly face of the SEV-SNP report reader, for a page without the desktop host: the
// report parse, the guest-policy rules and the product-line candidates of this library, with
// no crypto library behind them (the page checks the certificate chain and the report
// signature with the browser's own crypto).
//
// Exports (C ABI, memory owned by the module):
//   snp_buffer(size)   a buffer of `size` bytes for the caller to write the report into
//   snp_check(size, reject_debug)
//                      reads the report from that buffer and returns a NUL-terminated JSON
//                      text, valid until the next call:
//                      {"ok":true,"products":["Milan",...],"measurement":"<hex>",
//                       "report_data":"<hex>","chip_id":"<hex>","guest_svn":N,"policy_debug":B,
//                       "signed_area":672}
//                      or {"ok":false,"error":"<display text>"}
//   snp_root_pem(product, ask)
//                      the built-in ARK (ask 0) or ASK (ask 1) PEM of a product line
//                      (0 Milan, 1 Genoa, 2 Turin), NUL-terminated; "" for another number
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorvel/codec.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/snp.hpp"

namespace {

std::vector<std::uint8_t> g_input;
std::string g_output;

// Error texts are ours (fixed words, numbers, product names): only '"' and '\' need escaping.
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return out + "\"";
}

std::string failure(std::string_view display) { return "{\"ok\":false,\"error\":" + json_text(display) + "}"; }

std::string check(std::span<const std::uint8_t> bytes, bool reject_debug) {
  using namespace zentora_attest;
  auto report = parse_snp_report(bytes);
  if (!report) return failure(make_attest_error(AttestErrorKind::Quote, "parse SNP report: " + report.error_message()).message);
  if (auto policy = check_snp_policy(*report, reject_debug); !policy) return failure(policy.error().message);
  std::string products;
  for (SnpProduct product : snp_product_candidates(*report)) {
    if (!products.empty()) products += ',';
    products += json_text(snp_product_text(product));
  }
  using quorvel::codec::hex_encode;
  return "{\"ok\":true,\"products\":[" + products + "],\"measurement\":\"" + hex_encode(report->measurement) +
         "\",\"report_data\":\"" + hex_encode(report->report_data) + "\",\"chip_id\":\"" +
         hex_encode(report->chip_id) + "\",\"guest_svn\":" + std::to_string(report->guest_svn) +
         ",\"policy_debug\":" + (report->policy_debug() ? "true" : "false") +
         ",\"signed_area\":" + std::to_string(kSnpSignedAreaSize) + "}";
}

}  // namespace

extern "C" {

std::uint8_t* snp_buffer(std::size_t size) {
  g_input.assign(size, 0);
  return g_input.data();
}

const char* snp_check(std::size_t size, int reject_debug) {
  const std::span<const std::uint8_t> bytes(g_input.data(), std::min(size, g_input.size()));
  g_output = check(bytes, reject_debug != 0);
  return g_output.c_str();
}

const char* snp_root_pem(int product, int ask) {
  using zentora_attest::SnpProduct;
  if (product < 0 || product > 2) return "";
  const auto& certs = zentora_attest::builtin_snp_roots().of(static_cast<SnpProduct>(product));
  return (ask != 0 ? certs.ask_pem : certs.ark_pem).c_str();
}

}  // extern "C"

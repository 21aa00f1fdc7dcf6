// The SGX DCAP readers: quotes, the PCK certificate chain and its leaf's SGX extension, the
// collateral file, TCB info and QE identity bodies; the first byte picks the reader. A read
// quote's PCK chain (PEM) goes through the chain reader, and its report through its rendering.
// Property (there is no quote writer to round-trip through): a read quote echoes its input:
// the version, key type, TEE type and QE vendor id are the header's bytes, the signed area is
// the input's header and body, and the spans it hands out lie inside the input.
#include <cstring>

#include "fuzz_util.hpp"
#include "sgx_internal.hpp"
#include "zentora_attest/sgx.hpp"

namespace za = zentora_attest;

namespace {

std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return value;
}

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void read_chain(std::string_view pem) {
  za::SgxQuote holder;
  holder.pck_chain_pem = std::string(pem);
  za::detail::CertPool pool;
  if (auto leaf = za::detail::pck_leaf_of(holder, pool); leaf.ok() && leaf->chain.empty()) {
    quorvel::fuzz::fail("a PCK chain read without a certificate");
  }
}

void check_quote(std::span<const std::uint8_t> bytes) {
  auto quote = za::parse_sgx_quote(bytes);
  if (!quote.ok()) return;
  if (quote->version != le(bytes, 0, 2) || quote->attestation_key_type != le(bytes, 2, 2) ||
      quote->tee_type != le(bytes, 4, 4)) {
    quorvel::fuzz::fail("quote header fields differ from the header's bytes");
  }
  if (std::memcmp(quote->qe_vendor_id.data(), bytes.data() + 12, 16) != 0) quorvel::fuzz::fail("QE vendor id is not bytes 12..28");
  const std::size_t body = std::holds_alternative<za::SgxReportBody>(quote->report) ? 384
                           : std::get<za::TdxReportBody>(quote->report).v15  ? 648
                                                                            : 584;
  const std::size_t descriptor = quote->version == 5 ? 6 : 0;
  if (quote->signed_area.data() != bytes.data() || quote->signed_area.size() != 48 + descriptor + body) {
    quorvel::fuzz::fail("the signed area is not the header and the body");
  }
  if (!inside(quote->qe_report_bytes, bytes) || !inside(quote->qe_auth_data, bytes)) {
    quorvel::fuzz::fail("a quote part lies outside the input");
  }
  (void)za::render_quote_report(quote->report);
  read_chain(quote->pck_chain_pem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const std::string_view text = quorvel::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0: check_quote(bytes); break;
    case 1: (void)za::read_pck_sgx_extension(bytes); break;
    case 2: (void)za::read_sgx_collateral_json(text); break;
    case 3: (void)za::read_tcb_info(text); break;
    case 4: (void)za::read_qe_identity(text); break;
    default: read_chain(text); break;
  }
  return 0;
}

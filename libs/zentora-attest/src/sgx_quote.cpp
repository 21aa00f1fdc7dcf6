// DCAP quote reader (versions 3, 4 and 5) over a byte buffer; bounds-checked everywhere.
#include <cstring>

#include "quorvel/codec.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace {

// Sizes are in bytes. The larger TDX body is 64 bytes longer than the smaller one (648 - 584),
// which is exactly the room for the two fields that read_tdx_body reads at offsets 584 and 600.
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kSgxBodySize = 384;
constexpr std::size_t kTdx10BodySize = 584;
constexpr std::size_t kTdx15BodySize = 648;
constexpr std::uint16_t kEcdsaP256KeyType = 2;
constexpr std::uint16_t kCertDataPckChain = 5;
constexpr std::uint16_t kCertDataQeReport = 6;

// A forward-only cursor over the quote; every read checks the remaining length.
class Cursor {
 public:
  // The span is borrowed, so the quote buffer has to stay alive while the cursor, or a span taken
  // from it, is in use.
  explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t offset() const { return pos_; }
  bool take(std::size_t n, std::span<const std::uint8_t>& out) {
    // pos_ never passes data_.size(), so this subtraction cannot wrap. Writing it as pos_ + n >
    // size could overflow for a huge n and let the read through.
    if (data_.size() - pos_ < n) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  // Fixed-size form: the length comes from the array type, and on failure the array and the
  // position stay as they were.
  template <std::size_t N>
  bool take(std::array<std::uint8_t, N>& out) {
    std::span<const std::uint8_t> s;
    if (!take(N, s)) return false;
    std::memcpy(out.data(), s.data(), N);
    return true;
  }
  bool u16(std::uint16_t& out) {
    std::span<const std::uint8_t> s;
    if (!take(2, s)) return false;
    // Little-endian: bytes 0x34 0x12 give 0x1234. The shift is done in int, hence the cast back.
    out = static_cast<std::uint16_t>(s[0] | (s[1] << 8));
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::span<const std::uint8_t> s;
    if (!take(4, s)) return false;
    // Each byte is widened to 32 bits unsigned before shifting; as a plain int, a top byte of 0x80
    // or more would be shifted into the sign bit.
    out = static_cast<std::uint32_t>(s[0]) | (static_cast<std::uint32_t>(s[1]) << 8) |
          (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Has no bounds check of its own: the caller must pass a block that holds offset + N bytes. The
// callers here pass blocks that Cursor::take has already cut to a fixed size.
template <std::size_t N>
void copy_at(std::span<const std::uint8_t> body, std::size_t offset, std::array<std::uint8_t, N>& out) {
  std::memcpy(out.data(), body.data() + offset, N);
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Expects the full 384-byte body; the last field starts at 320 and ends at 384. Ranges between the
// fields are skipped, so the offsets cannot be worked out by adding up field sizes.
SgxReportBody read_sgx_body(std::span<const std::uint8_t> b) {
  SgxReportBody r;
  copy_at(b, 0, r.cpu_svn);
  r.misc_select = static_cast<std::uint32_t>(le16(b, 16)) | (static_cast<std::uint32_t>(le16(b, 18)) << 16);
  copy_at(b, 48, r.attributes);
  copy_at(b, 64, r.mr_enclave);
  copy_at(b, 128, r.mr_signer);
  r.isv_prod_id = le16(b, 256);
  r.isv_svn = le16(b, 258);
  copy_at(b, 320, r.report_data);
  return r;
}

// The first 584 bytes have the same layout in both body kinds. v15 says whether the caller took
// the 648-byte body, and so must agree with the length of b.
TdxReportBody read_tdx_body(std::span<const std::uint8_t> b, bool v15) {
  TdxReportBody r;
  r.v15 = v15;
  copy_at(b, 0, r.tee_tcb_svn);
  copy_at(b, 16, r.mr_seam);
  copy_at(b, 64, r.mr_signer_seam);
  copy_at(b, 112, r.seam_attributes);
  copy_at(b, 120, r.td_attributes);
  copy_at(b, 128, r.xfam);
  copy_at(b, 136, r.mr_td);
  copy_at(b, 184, r.mr_config_id);
  copy_at(b, 232, r.mr_owner);
  copy_at(b, 280, r.mr_owner_config);
  // Four 48-byte registers at 328, 376, 424 and 472; the last ends at 520, where report_data
  // begins.
  for (std::size_t i = 0; i < 4; ++i) copy_at(b, 328 + 48 * i, r.rt_mr[i]);
  copy_at(b, 520, r.report_data);
  // Reading these from a 584-byte body would run past its end, so they are touched only for the
  // longer kind.
  if (v15) {
    copy_at(b, 584, r.tee_tcb_svn2);
    copy_at(b, 600, r.mr_service_td);
  }
  return r;
}

quorvel::Error short_quote(const char* what) { return quorvel::make_error(std::string("quote too short: ") + what); }

// QE report, its signature, the QE authentication data and the PCK chain (type 5).
quorvel::Status read_qe_part(Cursor& c, SgxQuote& q) {
  std::span<const std::uint8_t> qe;
  if (!c.take(kSgxBodySize, qe)) return short_quote("QE report");
  // The raw bytes are kept beside the parsed form because the PCK key's signature is later checked
  // over exactly these bytes.
  q.qe_report_bytes = qe;
  q.qe_report = read_sgx_body(qe);
  if (!c.take(q.qe_report_signature)) return short_quote("QE report signature");
  std::uint16_t auth_size = 0;
  // The size has to be read first, and the short circuit stops before take if that fails. A size
  // of zero gives an empty span, which is accepted.
  if (!c.u16(auth_size) || !c.take(auth_size, q.qe_auth_data)) return short_quote("QE authentication data");
  std::uint16_t cert_type = 0;
  std::uint32_t cert_size = 0;
  std::span<const std::uint8_t> cert;
  if (!c.u16(cert_type) || !c.u32(cert_size) || !c.take(cert_size, cert)) return short_quote("certification data");
  if (cert_type != kCertDataPckChain) {
    return quorvel::make_error("unsupported certification data type " + std::to_string(cert_type));
  }
  // Trailing NUL bytes can follow the PEM text inside the declared size; they are dropped so that
  // the string ends with the text itself.
  q.pck_chain_pem.assign(reinterpret_cast<const char*>(cert.data()), cert.size());
  while (!q.pck_chain_pem.empty() && q.pck_chain_pem.back() == '\0') q.pck_chain_pem.pop_back();
  return {};
}

}  // namespace

// Checks structure only: versions, types and lengths. No signature is verified here, so the
// returned fields are claims until verify_dcap_quote has checked them. qe_auth_data is a view into
// bytes, which must outlive the quote.
quorvel::Result<SgxQuote> parse_sgx_quote(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return quorvel::make_error("empty quote");
  Cursor c(bytes);
  SgxQuote q;
  std::span<const std::uint8_t> header;
  if (!c.take(kHeaderSize, header)) return short_quote("header");
  q.version = le16(header, 0);
  q.attestation_key_type = le16(header, 2);
  q.tee_type = static_cast<std::uint32_t>(le16(header, 4)) | (static_cast<std::uint32_t>(le16(header, 6)) << 16);
  copy_at(header, 12, q.qe_vendor_id);
  if (q.version < 3 || q.version > 5) return quorvel::make_error("unsupported quote version " + std::to_string(q.version));
  if (q.attestation_key_type != kEcdsaP256KeyType) {
    return quorvel::make_error("unsupported attestation key type " + std::to_string(q.attestation_key_type));
  }
  if (q.tee_type != kSgxTeeType && q.tee_type != kTdxTeeType) {
    return quorvel::make_error("unsupported TEE type " + std::to_string(q.tee_type));
  }
  // Version 3 is handled as SGX only; TDX bodies are accepted from version 4 on.
  if (q.version == 3 && q.tee_type != kSgxTeeType) return quorvel::make_error("version 3 quote with a TDX TEE type");

  // Versions 3 and 4 carry no body descriptor, so size and type follow from the TEE type alone.
  // Version 5 overwrites both below.
  std::size_t body_size = q.tee_type == kSgxTeeType ? kSgxBodySize : kTdx10BodySize;
  std::uint16_t body_type = q.tee_type == kSgxTeeType ? 1 : 2;
  if (q.version == 5) {
    std::uint32_t declared = 0;
    if (!c.u16(body_type) || !c.u32(declared)) return short_quote("body descriptor");
    // Zero marks an unknown type and is refused on its own, before the declared size is compared,
    // so the error names the real cause.
    const std::size_t expected = body_type == 1 ? kSgxBodySize : body_type == 2 ? kTdx10BodySize
                                 : body_type == 3                 ? kTdx15BodySize
                                                                  : 0;
    if (expected == 0) return quorvel::make_error("unsupported report body type " + std::to_string(body_type));
    if (declared != expected) return quorvel::make_error("report body size does not match its type");
    // Type 1 must go with SGX, types 2 and 3 with TDX. Otherwise the header and the descriptor
    // would disagree about what is being attested.
    if ((body_type == 1) != (q.tee_type == kSgxTeeType)) return quorvel::make_error("report body type does not match the TEE type");
    body_size = expected;
  }
  std::span<const std::uint8_t> body;
  if (!c.take(body_size, body)) return short_quote("report body");
  if (body_type == 1) {
    q.report = read_sgx_body(body);
  } else {
    q.report = read_tdx_body(body, body_type == 3);
  }
  // Must be taken right after the body, since the quote signature covers everything read so far. A
  // version 3 SGX quote gives 48 + 384 = 432 bytes; a version 5 quote with body type 3 gives 48 +
  // 6 + 648 = 702.
  q.signed_area = bytes.first(c.offset());

  std::uint32_t sig_size = 0;
  std::span<const std::uint8_t> sig_data;
  if (!c.u32(sig_size) || !c.take(sig_size, sig_data)) return short_quote("signature data");
  // A second cursor confines the following reads to the declared signature data, so inner lengths
  // cannot reach beyond it.
  Cursor s(sig_data);
  if (!s.take(q.quote_signature) || !s.take(q.attestation_key)) return short_quote("quote signature");
  // In version 3 the QE part follows the attestation key directly. Later versions wrap it in an
  // outer certification block of type 6, unwrapped below.
  if (q.version == 3) {
    if (auto st = read_qe_part(s, q); !st) return st.error();
    return q;
  }
  std::uint16_t outer_type = 0;
  std::uint32_t outer_size = 0;
  std::span<const std::uint8_t> outer;
  if (!s.u16(outer_type) || !s.u32(outer_size) || !s.take(outer_size, outer)) return short_quote("certification data");
  if (outer_type != kCertDataQeReport) {
    return quorvel::make_error("unsupported certification data type " + std::to_string(outer_type));
  }
  // The wrapped part has the same layout as in version 3, so the same reader serves both, now
  // limited to the outer block.
  Cursor inner(outer);
  if (auto st = read_qe_part(inner, q); !st) return st.error();
  return q;
}

namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  return quorvel::codec::hex_encode(a);
}

}  // namespace

std::string render_quote_report(const QuoteReport& report) {
  if (const auto* sgx = std::get_if<SgxReportBody>(&report)) {
    return "SgxEnclave(mr_enclave: " + hex(sgx->mr_enclave) + ", mr_signer: " + hex(sgx->mr_signer) +
           ", isv_prod_id: " + std::to_string(sgx->isv_prod_id) + ", isv_svn: " + std::to_string(sgx->isv_svn) +
           ", attributes: " + hex(sgx->attributes) + ", report_data: " + hex(sgx->report_data) + ")";
  }
  // With SGX ruled out above, std::get relies on the variant holding the TDX body.
  const auto& td = std::get<TdxReportBody>(report);
  std::string out = td.v15 ? "TDX15(" : "TDX10(";
  out += "tee_tcb_svn: " + hex(td.tee_tcb_svn) + ", mr_seam: " + hex(td.mr_seam) + ", mr_signer_seam: " +
         hex(td.mr_signer_seam) + ", seam_attributes: " + hex(td.seam_attributes) + ", td_attributes: " +
         hex(td.td_attributes) + ", xfam: " + hex(td.xfam) + ", mr_td: " + hex(td.mr_td) + ", mr_config_id: " +
         hex(td.mr_config_id) + ", mr_owner: " + hex(td.mr_owner) + ", mr_owner_config: " + hex(td.mr_owner_config);
  for (std::size_t i = 0; i < 4; ++i) out += ", rt_mr" + std::to_string(i) + ": " + hex(td.rt_mr[i]);
  out += ", report_data: " + hex(td.report_data);
  if (td.v15) out += ", tee_tcb_svn2: " + hex(td.tee_tcb_svn2) + ", mr_service_td: " + hex(td.mr_service_td);
  return out + ")";
}

}  // namespace zentora_attest

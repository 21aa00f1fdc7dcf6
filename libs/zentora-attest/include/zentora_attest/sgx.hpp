// Intel SGX DCAP quote appraisal.
//
// A DCAP quote (versions 3, 4 and 5, ECDSA P-256 attestation key) is verified against Intel's
// collateral the way a trusted verifier does, on OpenSSL:
//   - the header and the report body (an SGX enclave report or a TDX 1.0 / 1.5 report);
//   - the PCK certificate chain carried in the quote's certification data, up to the pinned
//     Intel SGX Root CA (never a root carried by the quote or the collateral), with the root
//     CA's CRL and the PCK CA's CRL, at the verification time;
//   - the QE report and its ECDSA signature by the PCK key; the attestation key bound in the QE
//     report data (SHA-256 of the key and the QE authentication data, then 32 zero bytes);
//   - the quote signature (ECDSA P-256 / SHA-256, raw r||s) over header and body;
//   - the SGX extension of the PCK certificate (FMSPC, PCE id, TCB components, PCE SVN);
//   - TCB info and QE identity: issuer chains to the pinned root, signatures over their exact
//     JSON bytes, FMSPC / PCE id match, issueDate..nextUpdate windows;
//   - the QE report against the QE identity, the platform's TCB level and status, advisory ids.
// Then the verifier's own policy, in this order: a revoked TCB is refused, only an SGX enclave
// report is accepted, a debug enclave is refused when the caller asks.
//
// Errors are AttestError display texts ("quote: ...", "policy: ..."). Everything here is pure
// apart from the collateral source and the clock, which are injected; any thread may call.
// Readers take byte buffers and never read past them (fuzzing targets may call them directly).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/result.hpp"
#include "zentora_attest/http.hpp"
#include "zentora_attest/snp.hpp"  // UnixClock, system_unix_seconds

namespace zentora_attest {

using SgxBytes = std::vector<std::uint8_t>;

// ---- Quote ----

inline constexpr std::uint32_t kSgxTeeType = 0x00000000;
// The vendor id of Intel's quoting enclave (UUID 939A7233-F79C-4CA9-940A-0DB3957F0607), as the
// quote header carries it.
inline constexpr std::array<std::uint8_t, 16> kIntelQeVendorId = {0x93, 0x9A, 0x72, 0x33, 0xF7, 0x9C, 0x4C, 0xA9,
                                                                  0x94, 0x0A, 0x0D, 0xB3, 0x95, 0x7F, 0x06, 0x07};
inline constexpr std::uint32_t kTdxTeeType = 0x00000081;

// The 384-byte SGX report body (also the QE report's layout).
struct SgxReportBody {
  std::array<std::uint8_t, 16> cpu_svn{};
  std::uint32_t misc_select = 0;
  std::array<std::uint8_t, 16> attributes{};
  std::array<std::uint8_t, 32> mr_enclave{};
  std::array<std::uint8_t, 32> mr_signer{};
  std::uint16_t isv_prod_id = 0;
  std::uint16_t isv_svn = 0;
  std::array<std::uint8_t, 64> report_data{};
};

// A TDX report body: version 1.0 (584 bytes) or 1.5 (648 bytes, two more fields).
struct TdxReportBody {
  bool v15 = false;
  std::array<std::uint8_t, 16> tee_tcb_svn{};
  std::array<std::uint8_t, 48> mr_seam{};
  std::array<std::uint8_t, 48> mr_signer_seam{};
  std::array<std::uint8_t, 8> seam_attributes{};
  std::array<std::uint8_t, 8> td_attributes{};
  std::array<std::uint8_t, 8> xfam{};
  std::array<std::uint8_t, 48> mr_td{};
  std::array<std::uint8_t, 48> mr_config_id{};
  std::array<std::uint8_t, 48> mr_owner{};
  std::array<std::uint8_t, 48> mr_owner_config{};
  std::array<std::array<std::uint8_t, 48>, 4> rt_mr{};
  std::array<std::uint8_t, 64> report_data{};
  std::array<std::uint8_t, 16> tee_tcb_svn2{};  // 1.5 only
  std::array<std::uint8_t, 48> mr_service_td{};  // 1.5 only
};

using QuoteReport = std::variant<SgxReportBody, TdxReportBody>;

// "TDX10(...)"/"TDX15(...)" with the report's fields; "SgxEnclave(...)" for an SGX report.
std::string render_quote_report(const QuoteReport& report);

struct SgxQuote {
  std::uint16_t version = 0;
  std::uint16_t attestation_key_type = 0;
  std::uint32_t tee_type = 0;
  std::array<std::uint8_t, 16> qe_vendor_id{};  // header bytes 12..28
  QuoteReport report;
  std::span<const std::uint8_t> signed_area;  // header and body: what the quote signature covers
  std::array<std::uint8_t, 64> quote_signature{};  // r||s
  std::array<std::uint8_t, 64> attestation_key{};  // x||y of the P-256 point
  SgxReportBody qe_report;
  std::span<const std::uint8_t> qe_report_bytes;
  std::array<std::uint8_t, 64> qe_report_signature{};
  std::span<const std::uint8_t> qe_auth_data;
  std::string pck_chain_pem;  // certification data type 5: PCK leaf, intermediate CA, root
};

// Reads a quote from a byte buffer; the spans point into `bytes`, which must outlive the quote.
// Errors are plain texts ("quote too short", "unsupported quote version 9", ...).
quorvel::Result<SgxQuote> parse_sgx_quote(std::span<const std::uint8_t> bytes);

// ---- PCK certificate's SGX extension (OID 1.2.840.113741.1.13.1) ----

struct PckSgxExtension {
  std::array<std::uint8_t, 16> cpu_svn_components{};  // SGX TCB comp01..comp16 SVNs
  std::uint16_t pce_svn = 0;
  std::array<std::uint8_t, 16> cpu_svn{};
  std::array<std::uint8_t, 2> pce_id{};
  std::array<std::uint8_t, 6> fmspc{};
};

// Reads the SGX extension from a PCK certificate (DER).
quorvel::Result<PckSgxExtension> read_pck_sgx_extension(std::span<const std::uint8_t> certificate_der);

// ---- Collateral ----

// What the provisioning service returns for a quote. Issuer chains are PEM texts; the CRLs are
// DER; `tcb_info` and `qe_identity` are the exact signed JSON bodies; signatures are raw r||s.
struct SgxCollateral {
  std::string pck_crl_issuer_chain;
  SgxBytes root_ca_crl;
  SgxBytes pck_crl;
  std::string tcb_info_issuer_chain;
  std::string tcb_info;
  SgxBytes tcb_info_signature;
  std::string qe_identity_issuer_chain;
  std::string qe_identity;
  SgxBytes qe_identity_signature;

  bool operator==(const SgxCollateral&) const = default;
};

// Reads the collateral file form: a JSON object with the members above (CRLs and signatures as
// hex text). Errors: the JSON reader's text or "collateral: {member}: ...".
quorvel::Result<SgxCollateral> read_sgx_collateral_json(std::string_view text);

struct TcbLevelMatch {
  std::string status;
  std::vector<std::string> advisory_ids;
};

// Parsed TCB info body ("id" SGX or TDX, version 2 or 3).
struct TcbInfoLevel {
  std::array<std::uint8_t, 16> sgx_components{};
  std::uint16_t pce_svn = 0;
  std::optional<std::array<std::uint8_t, 16>> tdx_components;
  std::string status;
  std::vector<std::string> advisory_ids;
};
struct TcbInfo {
  std::string id;
  std::uint32_t version = 0;
  std::int64_t issue_date = 0;
  std::int64_t next_update = 0;
  std::array<std::uint8_t, 6> fmspc{};
  std::array<std::uint8_t, 2> pce_id{};
  std::vector<TcbInfoLevel> levels;
};
quorvel::Result<TcbInfo> read_tcb_info(std::string_view body);

struct QeIdentityLevel {
  std::uint16_t isv_svn = 0;
  std::string status;
  std::vector<std::string> advisory_ids;
};
struct QeIdentity {
  std::string id;
  std::uint32_t version = 0;
  std::int64_t issue_date = 0;
  std::int64_t next_update = 0;
  std::uint32_t misc_select = 0;
  std::uint32_t misc_select_mask = 0;
  std::array<std::uint8_t, 16> attributes{};
  std::array<std::uint8_t, 16> attributes_mask{};
  std::array<std::uint8_t, 32> mr_signer{};
  std::uint16_t isv_prod_id = 0;
  std::vector<QeIdentityLevel> levels;
};
quorvel::Result<QeIdentity> read_qe_identity(std::string_view body);

// ---- The provisioning service (its v4 API) ----

// Intel's public provisioning certification service.
inline constexpr std::string_view kIntelPcsBase = "https://api.trustedservices.intel.com";
// Where Intel publishes the SGX Root CA's CRL (the root certificate's distribution point).
inline constexpr std::string_view kIntelSgxRootCaCrlUrl = "https://certificates.trustedservices.intel.com/IntelSGXRootCA.der";

struct PcsOptions {
  std::string base = std::string(kIntelPcsBase);   // scheme and host, no path
  std::string root_ca_crl_url = std::string(kIntelSgxRootCaCrlUrl);
  HttpGet http;  // empty: curl_http_get
  long timeout_seconds = 30;  // per request, connect included
};

// Requests, for the quote's PCK certificate:
//   GET {base}/sgx/certification/v4/pckcrl?ca={processor|platform}&encoding=der
//       (issuer chain in "SGX-PCK-CRL-Issuer-Chain")
//   GET {base}/{sgx|tdx}/certification/v4/tcb?fmspc={hex}   ("TCB-Info-Issuer-Chain")
//   GET {base}/{sgx|tdx}/certification/v4/qe/identity       ("SGX-Enclave-Identity-Issuer-Chain")
//   GET {root_ca_crl_url}
// Issuer chains are URL-encoded PEM. Errors are plain texts (the caller adds "PCS collateral: ").
quorvel::Result<SgxCollateral> fetch_pcs_collateral(std::span<const std::uint8_t> quote, const PcsOptions& options);

// The collateral source seam: given the raw quote, the collateral or an error text.
using SgxCollateralSource = std::function<quorvel::Result<SgxCollateral>(std::span<const std::uint8_t> quote)>;

// A source fetching from the provisioning service with `options`.
SgxCollateralSource pcs_collateral_source(PcsOptions options = {});

// ---- Verification ----

struct SgxVerifyContext {
  // The pinned Intel SGX Root CA (PEM). Empty: the built-in copy. Tests put their own root here.
  std::string root_ca_pem;
  UnixClock now;  // empty: system_unix_seconds
};

// What the quote verifier yields.
struct DcapVerification {
  std::string tcb_status;
  std::vector<std::string> advisory_ids;
  QuoteReport report;
};

// Verifies the quote with the collateral at `now` (seconds). Errors are plain texts.
quorvel::Result<DcapVerification> verify_dcap_quote(std::span<const std::uint8_t> quote, const SgxCollateral& collateral,
                                                    std::int64_t now, const SgxVerifyContext& ctx = {});

struct SgxQuoteVerdict {
  std::string mrenclave;
  std::string mrsigner;
  std::string report_data;
  std::string tcb_status;
  std::uint16_t isv_prod_id = 0;
  std::uint16_t isv_svn = 0;
  bool debug = false;
};

// Verification and policy: "quote: DCAP verify: {}", "policy: TCB revoked: {}",
// "quote: expected SGX enclave report, got {}", "policy: SGX quote indicates debug enclave".
quorvel::Result<SgxQuoteVerdict> check_sgx_quote_verdict(std::span<const std::uint8_t> quote,
                                                         const SgxCollateral& collateral, bool reject_debug,
                                                         const SgxVerifyContext& ctx = {});

// Runs the collateral fetch on the calling thread until it ends:
// "quote: PCS collateral: {}" on failure.
quorvel::Result<SgxCollateral> block_on_collateral_fetch(const SgxCollateralSource& source,
                                                         std::span<const std::uint8_t> quote);

// The whole appraisal: trim, strict padded base64 ("quote: quote_b64: {}"), collateral from
// `source` (empty: the provisioning service), then check_sgx_quote_verdict.
quorvel::Result<SgxQuoteVerdict> verify_sgx_dcap_quote(std::string_view quote_b64, bool reject_debug,
                                                       const SgxCollateralSource& source = {},
                                                       const SgxVerifyContext& ctx = {});

// The pinned Intel SGX Root CA (PEM), compiled in.
const std::string& builtin_intel_sgx_root_ca_pem();

}  // namespace zentora_attest

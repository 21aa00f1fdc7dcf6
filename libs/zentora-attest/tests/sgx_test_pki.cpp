/*
 * Builds complete DCAP test data in memory, so that a verifier given the test root accepts it
 * unless an option spoils one part. make_synthetic_dcap first issues the certificates, then
 * assembles and signs the quote, and finally writes and signs the collateral. The helpers above it
 * encode DER, report bodies and JSON. The parts must agree with each other: SVNs, FMSPC, PCE id
 * and QE identity values appear both in binary form and in the JSON, so a change to one needs the
 * same change in the other.
 */
#include "sgx_test_pki.hpp"

#include <openssl/sha.h>

#include <ctime>

#include "quorvel/codec.hpp"

namespace zentora_attest::testing {
namespace {

// Holds content bytes without tag and length, because sgx_oid appends further arcs before tlv
// counts the total.
constexpr std::uint8_t kSgxOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF8, 0x4D, 0x01, 0x0D, 0x01};
// Used for the certificate and for the CRL entry; a revoked case works only while both use the
// same number.
constexpr long kPckSerial = 0x5151;
// The first TCB level in the collateral asks for one more than this, so the platform misses it and
// falls to the second level.
constexpr std::uint8_t kPckComponent = 5;
// The TCB info JSON spells this number out as "pcesvn":13 in both levels, so the two must change
// together.
constexpr std::uint16_t kPceSvn = 13;

// Quote fields are little-endian: version 3 is written as 03 00.
void put16(SgxBytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(SgxBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void append(SgxBytes& out, const SgxBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Lengths below 128 take one byte. Longer content gets 0x82 and two big-endian length bytes, so
// 300 bytes are written as 82 01 2C. Content must stay below 65,536 bytes.
SgxBytes tlv(std::uint8_t tag, const SgxBytes& content) {
  SgxBytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(content.size()));
  }
  append(out, content);
  return out;
}

// Each arc is written as one byte, which is right only for arcs below 128. For {2, 17} the 9
// prefix bytes grow to 11, so the result starts with 06 0B.
SgxBytes sgx_oid(std::initializer_list<std::uint8_t> arcs) {
  SgxBytes content(std::begin(kSgxOid), std::end(kSgxOid));
  content.insert(content.end(), arcs);
  return tlv(0x06, content);
}

SgxBytes pair(const SgxBytes& oid, const SgxBytes& value) {
  SgxBytes content = oid;
  append(content, value);
  return tlv(0x30, content);
}

SgxBytes sgx_extension() {
  SgxBytes tcb;
  // Sixteen separate component SVNs, each compared with the matching entry of a TCB level. The
  // braces make a one-byte vector, unlike SgxBytes(16, x), which repeats x.
  for (std::uint8_t i = 1; i <= 16; ++i) append(tcb, pair(sgx_oid({2, i}), tlv(0x02, {kPckComponent})));
  // The constant is 16 bits wide but converts inside braces because 13 is known at compile time to
  // fit a byte.
  append(tcb, pair(sgx_oid({2, 17}), tlv(0x02, {kPceSvn})));
  append(tcb, pair(sgx_oid({2, 18}), tlv(0x04, SgxBytes(16, kPckComponent))));
  SgxBytes all;
  append(all, pair(sgx_oid({1}), tlv(0x04, SgxBytes(16, 0xAB))));
  append(all, pair(sgx_oid({2}), tlv(0x30, tcb)));
  // Must equal the "pceId" of the TCB info, just as the next entry must equal its "fmspc",
  // 00906ED50000. Otherwise the collateral would describe a different platform.
  append(all, pair(sgx_oid({3}), tlv(0x04, {0x00, 0x00})));
  append(all, pair(sgx_oid({4}), tlv(0x04, {0x00, 0x90, 0x6E, 0xD5, 0x00, 0x00})));
  append(all, pair(sgx_oid({5}), tlv(0x0A, {0x00})));
  return tlv(0x30, all);
}

// Uses UTC whatever the machine's time zone, since the text ends in Z. For 1750377600 it gives
// 2025-06-20T00:00:00Z.
std::string timestamp(std::int64_t unix_seconds) {
  const auto t = static_cast<time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string components_json(std::uint8_t svn) {
  std::string out = "[";
  for (int i = 0; i < 16; ++i) out += std::string(i ? "," : "") + "{\"svn\":" + std::to_string(svn) + "}";
  return out + "]";
}

// Fills in just the values that the QE identity asks for: signer 0x44, product 1, SVN 8 and the
// attributes byte 0x11, which the mask byte FB leaves unchanged.
SgxBytes qe_report(const SgxBytes& attestation_key, const SgxBytes& auth_data) {
  SgxBytes report(384, 0);
  report[48] = 0x11;  // attributes
  std::fill(report.begin() + 128, report.begin() + 160, 0x44);  // mrsigner
  report[256] = 1;                                                // isv_prod_id
  report[258] = 8;                                                // isv_svn
  SgxBytes bound = attestation_key;
  append(bound, auth_data);
  // The hash of key and authentication data ties the attestation key to this report, which the PCK
  // key then signs. It fills 320 to 351 and leaves the last 32 bytes zero.
  SHA256(bound.data(), bound.size(), report.data() + 320);
  return report;
}

SgxBytes enclave_body(const SyntheticOptions& o) {
  // TDX bodies are 584 bytes against 384 for SGX. This branch returns early, so attributes0 and
  // report_data have no effect on a TDX quote.
  if (o.tdx) {
    SgxBytes body(584, 0);
    std::fill(body.begin(), body.begin() + 16, 0x01);  // tee_tcb_svn
    std::fill(body.begin() + 136, body.begin() + 184, 0x77);  // mr_td
    std::fill(body.begin() + 520, body.end(), 0x33);  // report_data
    return body;
  }
  SgxBytes body(384, 0);
  body[48] = o.attributes0;
  std::fill(body.begin() + 64, body.begin() + 96, 0x11);    // mrenclave
  std::fill(body.begin() + 128, body.begin() + 160, 0x22);  // mrsigner
  body[256] = 7;                                            // isv_prod_id
  body[258] = 3;                                            // isv_svn
  std::fill(body.begin() + 320, body.end(), 0x33);          // report_data
  if (o.report_data) std::copy(o.report_data->begin(), o.report_data->end(), body.begin() + 320);
  return body;
}

struct Keys {
  Key root = make_p256_key();
  Key pck_ca = make_p256_key();
  Key pck = make_p256_key();
  Key tcb_signing = make_p256_key();
  Key attestation = make_p256_key();
};

// The keys are made on the first call and shared for the rest of the process, so key generation is
// paid for once. Certificates are still issued anew for each quote.
const Keys& keys() {
  static const Keys k;
  return k;
}

}  // namespace

SyntheticDcap make_synthetic_dcap(const SyntheticOptions& o) {
  const Keys& k = keys();
  const auto spec = [](const char* cn, long serial, bool ca) {
    CertSpec s;
    s.subject_cn = cn;
    s.serial = serial;
    s.ca = ca;
    return s;
  };
  const Cert root = make_cert(spec("Intel SGX Root CA", 1, true), k.root, nullptr, k.root);
  const Cert pck_ca = make_cert(spec("Intel SGX PCK Processor CA", 2, true), k.pck_ca, root, k.root);
  CertSpec pck_spec = spec("Intel SGX PCK Certificate", kPckSerial, false);
  pck_spec.not_after = o.pck_not_after.value_or(o.now + 365 * 86'400);
  pck_spec.extensions = {{"1.2.840.113741.1.13.1", sgx_extension()}};
  const Cert pck = make_cert(pck_spec, k.pck, pck_ca, k.pck_ca);
  const Cert tcb_signing = make_cert(spec("Intel SGX TCB Signing", 3, false), k.tcb_signing, root, k.root);

  SyntheticDcap out;
  out.root_pem = pem_of(root);

  // Quote.
  SgxBytes quote;
  put16(quote, o.tdx ? 4 : 3);
  put16(quote, 2);
  put32(quote, o.tdx ? kTdxTeeType : kSgxTeeType);
  put16(quote, 0);
  put16(quote, 0);
  quote.insert(quote.end(), o.qe_vendor_id.begin(), o.qe_vendor_id.end());
  // The fields so far take 12 bytes and the vendor id 16, so this pads bytes 28 to 47 with 0x99.
  quote.resize(48, 0x99);
  append(quote, enclave_body(o));
  const SgxBytes attestation_key = public_xy(k.attestation);
  const SgxBytes auth(32, 0x55);
  const SgxBytes qe = qe_report(attestation_key, auth);
  const std::string chain = pem_of(pck) + pem_of(pck_ca) + pem_of(root);
  SgxBytes qe_part = qe;
  append(qe_part, sign_raw_p256(k.pck, qe.data(), qe.size()));
  put16(qe_part, static_cast<std::uint16_t>(auth.size()));
  append(qe_part, auth);
  put16(qe_part, 5);
  put32(qe_part, static_cast<std::uint32_t>(chain.size()));
  qe_part.insert(qe_part.end(), chain.begin(), chain.end());
  // Signs header and body only, so it has to run before the length and signature data are
  // appended: 432 bytes for SGX, 632 for TDX.
  SgxBytes sig_data = sign_raw_p256(k.attestation, quote.data(), quote.size());
  append(sig_data, attestation_key);
  // The version 4 form wraps the QE part in one more 16-bit number and 32-bit length; version 3
  // puts it directly after the key.
  if (o.tdx) {
    put16(sig_data, 6);
    put32(sig_data, static_cast<std::uint32_t>(qe_part.size()));
  }
  append(sig_data, qe_part);
  // The length does not count its own four bytes, so in an SGX quote the signature data starts at
  // 436.
  put32(quote, static_cast<std::uint32_t>(sig_data.size()));
  append(quote, sig_data);
  out.quote = std::move(quote);

  // Collateral.
  const std::int64_t issue = o.now - 86'400;
  const std::int64_t next_day = o.now + 86'400;
  // Levels are listed from highest to lowest. The quote's components of 5 miss the first level,
  // which needs 6, and match the second, whose status comes from the options.
  std::string tcb_info = std::string("{\"id\":\"") + (o.tdx ? "TDX" : "SGX") + "\",\"version\":3,\"issueDate\":\"" +
                         timestamp(issue) + "\",\"nextUpdate\":\"" + timestamp(o.tcb_info_next_update.value_or(next_day)) +
                         "\",\"fmspc\":\"00906ED50000\",\"pceId\":\"0000\",\"tcbType\":0,\"tcbEvaluationDataNumber\":17,"
                         "\"tcbLevels\":[{\"tcb\":{\"sgxtcbcomponents\":" + components_json(kPckComponent + 1) +
                         (o.tdx ? ",\"tdxtcbcomponents\":" + components_json(1) : std::string()) +
                         ",\"pcesvn\":13},\"tcbDate\":\"2025-01-01T00:00:00Z\",\"tcbStatus\":\"UpToDate\"},"
                         "{\"tcb\":{\"sgxtcbcomponents\":" + components_json(kPckComponent) +
                         (o.tdx ? ",\"tdxtcbcomponents\":" + components_json(1) : std::string()) +
                         ",\"pcesvn\":13},\"tcbDate\":\"2024-01-01T00:00:00Z\",\"tcbStatus\":\"" + o.tcb_status +
                         "\",\"advisoryIDs\":[\"INTEL-SA-00001\"]}]}";
  std::string qe_identity = std::string("{\"id\":\"") + (o.tdx ? "TD_QE" : "QE") + "\",\"version\":2,\"issueDate\":\"" +
                            timestamp(issue) + "\",\"nextUpdate\":\"" + timestamp(next_day) +
                            "\",\"tcbEvaluationDataNumber\":17,\"miscselect\":\"00000000\",\"miscselectMask\":\"FFFFFFFF\","
                            "\"attributes\":\"11000000000000000000000000000000\",\"attributesMask\":"
                            "\"FBFFFFFFFFFFFFFF0000000000000000\",\"mrsigner\":\"" + std::string(64, '4') +
                            "\",\"isvprodid\":1,\"tcbLevels\":[{\"tcb\":{\"isvsvn\":8},\"tcbDate\":\"2024-01-01T00:00:00Z\","
                            "\"tcbStatus\":\"" + o.qe_tcb_status + "\",\"advisoryIDs\":[\"INTEL-SA-00002\"]}]}";
  SgxCollateral& c = out.collateral;
  c.pck_crl_issuer_chain = pem_of(pck_ca) + pem_of(root);
  c.root_ca_crl = make_crl(root, k.root, {}, issue, o.root_crl_next_update.value_or(next_day));
  c.pck_crl = make_crl(pck_ca, k.pck_ca, o.pck_revoked ? std::vector<long>{kPckSerial} : std::vector<long>{}, issue,
                       o.pck_crl_next_update.value_or(next_day));
  c.tcb_info_issuer_chain = pem_of(tcb_signing) + pem_of(root);
  // The signature covers the exact text, so it must be made before the string is moved away on the
  // next line.
  c.tcb_info_signature = sign_raw_p256(k.tcb_signing, reinterpret_cast<const std::uint8_t*>(tcb_info.data()), tcb_info.size());
  c.tcb_info = std::move(tcb_info);
  c.qe_identity_issuer_chain = c.tcb_info_issuer_chain;
  c.qe_identity_signature =
      sign_raw_p256(k.tcb_signing, reinterpret_cast<const std::uint8_t*>(qe_identity.data()), qe_identity.size());
  c.qe_identity = std::move(qe_identity);
  return out;
}

}  // namespace zentora_attest::testing

// DCAP quote verification against collateral, and the appraisal's policy.
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "openssl_handles.hpp"
#include "quorvel/codec.hpp"
#include "sgx_internal.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/challenge.hpp"  // decode_base64_padded
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace detail {

quorvel::Result<std::vector<X509*>> CertPool::chain(std::string_view pem, std::string_view what) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<X509*> out;
  for (std::size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at)) {
    const std::size_t body = at + kBegin.size();
    const std::size_t end = pem.find(kEnd, body);
    if (end == std::string_view::npos) break;
    std::string base64;
    for (const char c : pem.substr(body, end - body)) {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') base64 += c;
    }
    at = end + kEnd.size();
    auto der = quorvel::codec::base64_decode(base64);
    if (!der) return quorvel::make_error(std::string(what) + ": unreadable certificate");
    if (root_ != nullptr && *der == root_der_) {
      out.push_back(root_);
      continue;
    }
    X509* found = nullptr;
    for (const auto& [bytes, cert] : parsed_) {
      if (bytes == *der) found = cert.get();
    }
    if (found == nullptr) {
      const unsigned char* p = der->data();
      UniqueX509 cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
      ERR_clear_error();
      if (!cert || p != der->data() + der->size()) return quorvel::make_error(std::string(what) + ": unreadable certificate");
      found = cert.get();
      parsed_.emplace_back(std::move(*der), std::move(cert));
    }
    out.push_back(found);
  }
  if (out.empty()) return quorvel::make_error(std::string(what) + ": no certificate");
  return out;
}

quorvel::Result<PckLeaf> pck_leaf_of(const SgxQuote& quote, CertPool& pool) {
  auto chain = pool.chain(quote.pck_chain_pem, "PCK certificate chain");
  if (!chain) return chain.error();
  auto ext = read_pck_sgx_extension((*chain)[0]);
  if (!ext) return ext.error();
  char cn[128] = {};
  X509_NAME_get_text_by_NID(X509_get_issuer_name((*chain)[0]), NID_commonName, cn, sizeof cn);
  const std::string issuer = cn;
  std::string ca;
  if (issuer == "Intel SGX PCK Processor CA") ca = "processor";
  else if (issuer == "Intel SGX PCK Platform CA") ca = "platform";
  else return quorvel::make_error("PCK certificate issued by an unknown CA: " + issuer);
  return PckLeaf{std::move(*chain), std::move(*ext), std::move(ca)};
}

}  // namespace detail

namespace {

using detail::take_openssl_error;
using detail::UniqueEcdsaSig;
using detail::UniqueEvpMdCtx;
using detail::UniqueEvpPkey;
using detail::UniqueX509;
using detail::UniqueX509Crl;
using detail::UniqueX509Stack;
using detail::UniqueX509Store;
using detail::UniqueX509StoreCtx;

using Span = std::span<const std::uint8_t>;

quorvel::Error fail(std::string text) { return quorvel::make_error(std::move(text)); }

quorvel::Result<UniqueX509Crl> read_crl(const SgxBytes& der, const char* what) {
  const unsigned char* p = der.data();
  UniqueX509Crl crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!crl) return fail(std::string(what) + " is not a DER CRL");
  return crl;
}

// Verifies `leaf` up to the pinned root through `intermediates` (self-issued certificates
// among them are dropped: only the pinned root is trusted), with CRLs checked for every
// certificate below the root, at `now`.
quorvel::Result<UniqueX509Stack> verify_chain(X509* leaf, const std::vector<X509*>& intermediates, X509* root,
                                              std::initializer_list<X509_CRL*> crls, std::int64_t now,
                                              std::string_view what) {
  UniqueX509Store store(X509_STORE_new());
  UniqueX509Stack untrusted(sk_X509_new_null());
  UniqueX509StoreCtx ctx(X509_STORE_CTX_new());
  if (!store || !untrusted || !ctx || X509_STORE_add_cert(store.get(), root) != 1) return fail("out of memory");
  for (X509_CRL* crl : crls) X509_STORE_add_crl(store.get(), crl);
  for (X509* cert : intermediates) {
    if (cert == leaf || cert == root || X509_check_issued(cert, cert) == X509_V_OK) continue;
    X509_up_ref(cert);
    sk_X509_push(untrusted.get(), cert);
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) != 1) return fail("out of memory");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(now));
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  const int ok = X509_verify_cert(ctx.get());
  const int code = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok != 1) return fail(std::string(what) + ": " + X509_verify_cert_error_string(code));
  return UniqueX509Stack(X509_STORE_CTX_get1_chain(ctx.get()));
}

bool chain_contains(const STACK_OF(X509) * chain, X509* cert) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    if (X509_cmp(sk_X509_value(chain, i), cert) == 0) return true;
  }
  return false;
}

// One SHA-256 implementation fetched once (an implicit fetch per call is slow in OpenSSL 3).
const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md != nullptr ? md : EVP_sha256();
}

// ECDSA P-256 / SHA-256 with the signature as raw r||s (32 bytes each).
bool ecdsa_p256_verify(EVP_PKEY* key, Span message, Span raw_signature) {
  if (raw_signature.size() != 64 || key == nullptr) return false;
  UniqueEcdsaSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(raw_signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw_signature.data() + 32, 32, nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0) return false;
  UniqueEvpMdCtx md(EVP_MD_CTX_new());
  const bool ok = md && EVP_DigestVerifyInit(md.get(), nullptr, sha256_md(), nullptr, key) == 1 &&
                  EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(der_size), message.data(), message.size()) == 1;
  OPENSSL_free(der);
  ERR_clear_error();
  return ok;
}

// The attestation key (x||y) as a P-256 public key.
UniqueEvpPkey p256_key(const std::array<std::uint8_t, 64>& xy) {
  static constexpr std::uint8_t kSpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                                 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01,
                                                 0x07, 0x03, 0x42, 0x00, 0x04};
  std::uint8_t spki[sizeof kSpkiPrefix + 64];
  std::memcpy(spki, kSpkiPrefix, sizeof kSpkiPrefix);
  std::memcpy(spki + sizeof kSpkiPrefix, xy.data(), 64);
  const unsigned char* p = spki;
  UniqueEvpPkey key(d2i_PUBKEY(nullptr, &p, sizeof spki));
  ERR_clear_error();
  return key;
}

Span text_bytes(std::string_view text) { return quorvel::codec::as_bytes(text); }

quorvel::Status check_window(std::int64_t issue, std::int64_t next, std::int64_t now, const char* what) {
  if (now < issue) return fail(std::string(what) + " is not yet valid");
  if (now > next) return fail(std::string(what) + " has expired");
  return {};
}

// The signer of a collateral item: the first certificate of its issuer chain, verified up to
// the pinned root with the root CA's CRL.
quorvel::Result<X509*> verified_signer(detail::CertPool& pool, const std::string& chain_pem, X509* root,
                                       X509_CRL* root_crl, std::int64_t now, const char* what) {
  const std::string chain_what = std::string(what) + " issuer chain";
  auto chain = pool.chain(chain_pem, chain_what);
  if (!chain) return chain.error();
  if (auto st = verify_chain((*chain)[0], *chain, root, {root_crl}, now, chain_what); !st) return st.error();
  return (*chain)[0];
}

quorvel::Status check_signature(X509* signer, std::string_view body, const SgxBytes& signature, const char* what) {
  if (!ecdsa_p256_verify(X509_get0_pubkey(signer), text_bytes(body), signature)) {
    return fail(std::string(what) + " signature mismatch");
  }
  return {};
}

std::string converge_status(const std::string& platform, const std::string& qe) {
  if (qe == "Revoked") return "Revoked";
  if (qe == "OutOfDate") {
    if (platform == "UpToDate" || platform == "SWHardeningNeeded") return "OutOfDate";
    if (platform == "ConfigurationNeeded" || platform == "ConfigurationAndSWHardeningNeeded") {
      return "OutOfDateConfigurationNeeded";
    }
  }
  return platform;
}

void add_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const auto& id : from) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  }
}

struct PinnedRoot {
  std::shared_ptr<X509> cert;
  SgxBytes der;
};

quorvel::Result<PinnedRoot> parse_root(const std::string& pem) {
  detail::CertPool parser;
  auto roots = parser.chain(pem, "pinned Intel SGX Root CA");
  if (!roots) return roots.error();
  X509_up_ref((*roots)[0]);
  std::shared_ptr<X509> cert((*roots)[0], X509_free);
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert.get(), &der);
  if (size <= 0) return fail("pinned Intel SGX Root CA: unreadable certificate");
  PinnedRoot out{std::move(cert), SgxBytes(der, der + size)};
  OPENSSL_free(der);
  return out;
}

// The pinned root: the built-in copy is parsed once per process.
quorvel::Result<PinnedRoot> pinned_root(const SgxVerifyContext& ctx) {
  if (!ctx.root_ca_pem.empty()) return parse_root(ctx.root_ca_pem);
  static const quorvel::Result<PinnedRoot> builtin = parse_root(builtin_intel_sgx_root_ca_pem());
  return builtin;
}

}  // namespace

quorvel::Result<DcapVerification> verify_dcap_quote(Span quote_bytes, const SgxCollateral& collateral, std::int64_t now,
                                                    const SgxVerifyContext& ctx) {
  auto quote = parse_sgx_quote(quote_bytes);
  if (!quote) return quote.error();
  // Only Intel's quoting enclave is appraised: its identity below is Intel's, and so is the root.
  if (quote->qe_vendor_id != kIntelQeVendorId) {
    return fail("unsupported QE vendor id " + quorvel::codec::hex_encode(quote->qe_vendor_id));
  }
  const bool tdx = quote->tee_type == kTdxTeeType;

  auto pinned = pinned_root(ctx);
  if (!pinned) return pinned.error();
  X509* root = pinned->cert.get();
  detail::CertPool pool(root, pinned->der);
  auto root_crl = read_crl(collateral.root_ca_crl, "root CA CRL");
  if (!root_crl) return root_crl.error();
  auto pck_crl = read_crl(collateral.pck_crl, "PCK CRL");
  if (!pck_crl) return pck_crl.error();

  // PCK certificate chain (from the quote) with both CRLs; the PCK CRL's own issuer chain.
  auto pck = detail::pck_leaf_of(*quote, pool);
  if (!pck) return pck.error();
  X509* pck_cert = pck->chain[0];
  auto pck_path = verify_chain(pck_cert, pck->chain, root, {root_crl->get(), pck_crl->get()}, now, "PCK certificate chain");
  if (!pck_path) return pck_path.error();
  auto crl_chain = pool.chain(collateral.pck_crl_issuer_chain, "PCK CRL issuer chain");
  if (!crl_chain) return crl_chain.error();
  X509* crl_issuer = (*crl_chain)[0];
  if (X509_NAME_cmp(X509_CRL_get_issuer(pck_crl->get()), X509_get_subject_name(crl_issuer)) != 0) {
    return fail("PCK CRL is not signed by its issuer chain");
  }
  // The usual case: the CRL's issuer is the PCK CA just verified (which also checked the CRL's
  // signature). Otherwise its own chain and signature are checked.
  if (!chain_contains(pck_path->get(), crl_issuer)) {
    if (X509_CRL_verify(pck_crl->get(), X509_get0_pubkey(crl_issuer)) != 1) {
      ERR_clear_error();
      return fail("PCK CRL is not signed by its issuer chain");
    }
    if (auto st = verify_chain(crl_issuer, *crl_chain, root, {root_crl->get()}, now, "PCK CRL issuer chain"); !st) {
      return st.error();
    }
  }

  // TCB info and QE identity: issuer chains (usually the same TCB signing chain), signatures, windows.
  auto tcb_signer = verified_signer(pool, collateral.tcb_info_issuer_chain, root, root_crl->get(), now, "TCB info");
  if (!tcb_signer) return tcb_signer.error();
  if (auto st = check_signature(*tcb_signer, collateral.tcb_info, collateral.tcb_info_signature, "TCB info"); !st) {
    return st.error();
  }
  auto tcb_info = read_tcb_info(collateral.tcb_info);
  if (!tcb_info) return tcb_info.error();
  if (auto st = check_window(tcb_info->issue_date, tcb_info->next_update, now, "TCB info"); !st) return st.error();
  X509* qe_signer = *tcb_signer;
  if (collateral.qe_identity_issuer_chain != collateral.tcb_info_issuer_chain) {
    auto signer = verified_signer(pool, collateral.qe_identity_issuer_chain, root, root_crl->get(), now, "QE identity");
    if (!signer) return signer.error();
    qe_signer = *signer;
  }
  if (auto st = check_signature(qe_signer, collateral.qe_identity, collateral.qe_identity_signature, "QE identity");
      !st) {
    return st.error();
  }
  auto qe_identity = read_qe_identity(collateral.qe_identity);
  if (!qe_identity) return qe_identity.error();
  if (auto st = check_window(qe_identity->issue_date, qe_identity->next_update, now, "QE identity"); !st) return st.error();

  // The quoting enclave: its report signed by the PCK key, the attestation key bound in it.
  if (!ecdsa_p256_verify(X509_get0_pubkey(pck_cert), quote->qe_report_bytes, quote->qe_report_signature)) {
    return fail("QE report signature mismatch");
  }
  std::array<std::uint8_t, 32> binding{};
  SgxBytes bound(quote->attestation_key.begin(), quote->attestation_key.end());
  bound.insert(bound.end(), quote->qe_auth_data.begin(), quote->qe_auth_data.end());
  SHA256(bound.data(), bound.size(), binding.data());
  const auto& qe_data = quote->qe_report.report_data;
  if (!std::equal(binding.begin(), binding.end(), qe_data.begin()) ||
      !std::all_of(qe_data.begin() + 32, qe_data.end(), [](std::uint8_t b) { return b == 0; })) {
    return fail("attestation key is not bound to the QE report");
  }
  UniqueEvpPkey attestation_key = p256_key(quote->attestation_key);
  if (!attestation_key) return fail("attestation key is not a P-256 point");
  if (!ecdsa_p256_verify(attestation_key.get(), quote->signed_area, quote->quote_signature)) {
    return fail("quote signature mismatch");
  }

  // QE identity.
  const auto& qe = quote->qe_report;
  const QeIdentity& id = *qe_identity;
  if (id.id != (tdx ? "TD_QE" : "QE")) return fail("QE identity " + id.id + " does not fit the quote");
  bool attributes_match = true;
  for (std::size_t i = 0; i < 16; ++i) {
    attributes_match &= (qe.attributes[i] & id.attributes_mask[i]) == (id.attributes[i] & id.attributes_mask[i]);
  }
  if ((qe.misc_select & id.misc_select_mask) != (id.misc_select & id.misc_select_mask) || !attributes_match ||
      qe.mr_signer != id.mr_signer || qe.isv_prod_id != id.isv_prod_id) {
    return fail("QE report does not match the QE identity");
  }
  const QeIdentityLevel* qe_level = nullptr;
  for (const auto& level : id.levels) {
    if (level.isv_svn <= qe.isv_svn) {
      qe_level = &level;
      break;
    }
  }
  const std::string qe_status = qe_level ? qe_level->status : "Revoked";

  // The platform's TCB level.
  const TcbInfo& info = *tcb_info;
  if (info.id != (tdx ? "TDX" : "SGX")) return fail("TCB info " + info.id + " does not fit the quote");
  if (info.fmspc != pck->extension.fmspc) return fail("TCB info FMSPC does not match the PCK certificate");
  if (info.pce_id != pck->extension.pce_id) return fail("TCB info PCE id does not match the PCK certificate");
  const TdxReportBody* td = std::get_if<TdxReportBody>(&quote->report);
  const TcbInfoLevel* match = nullptr;
  for (const auto& level : info.levels) {
    bool ok = level.pce_svn <= pck->extension.pce_svn;
    for (std::size_t i = 0; ok && i < 16; ++i) ok = level.sgx_components[i] <= pck->extension.cpu_svn_components[i];
    if (ok && td != nullptr) {
      for (std::size_t i = 0; ok && i < 16; ++i) ok = (*level.tdx_components)[i] <= td->tee_tcb_svn[i];
    }
    if (ok) {
      match = &level;
      break;
    }
  }
  if (match == nullptr) return fail("no TCB level of the TCB info matches the platform");

  DcapVerification out{converge_status(match->status, qe_status), match->advisory_ids, quote->report};
  if (qe_level) add_unique(out.advisory_ids, qe_level->advisory_ids);
  return out;
}

quorvel::Result<SgxQuoteVerdict> check_sgx_quote_verdict(Span quote, const SgxCollateral& collateral, bool reject_debug,
                                                         const SgxVerifyContext& ctx) {
  const std::int64_t now = ctx.now ? ctx.now() : system_unix_seconds();
  auto verified = verify_dcap_quote(quote, collateral, now < 0 ? 0 : now, ctx);
  if (!verified) return make_attest_error(AttestErrorKind::Quote, "DCAP verify: " + verified.error_message());
  if (detail::ascii_lowercase(verified->tcb_status).find("revoked") != std::string::npos) {
    return make_attest_error(AttestErrorKind::Policy, "TCB revoked: " + verified->tcb_status);
  }
  const auto* sgx = std::get_if<SgxReportBody>(&verified->report);
  if (sgx == nullptr) {
    return make_attest_error(AttestErrorKind::Quote, "expected SGX enclave report, got " + render_quote_report(verified->report));
  }
  const bool debug = (sgx->attributes[0] & 0x02) != 0;
  if (reject_debug && debug) return make_attest_error(AttestErrorKind::Policy, "SGX quote indicates debug enclave");
  return SgxQuoteVerdict{quorvel::codec::hex_encode(sgx->mr_enclave),
                         quorvel::codec::hex_encode(sgx->mr_signer),
                         quorvel::codec::hex_encode(sgx->report_data),
                         verified->tcb_status,
                         sgx->isv_prod_id,
                         sgx->isv_svn,
                         debug};
}

quorvel::Result<SgxCollateral> block_on_collateral_fetch(const SgxCollateralSource& source, Span quote) {
  auto collateral = source ? source(quote) : fetch_pcs_collateral(quote, PcsOptions{});
  if (!collateral) return make_attest_error(AttestErrorKind::Quote, "PCS collateral: " + collateral.error_message());
  return collateral;
}

quorvel::Result<SgxQuoteVerdict> verify_sgx_dcap_quote(std::string_view quote_b64, bool reject_debug,
                                                       const SgxCollateralSource& source, const SgxVerifyContext& ctx) {
  const std::string_view trimmed = detail::trim_unicode_space(quote_b64);
  auto quote = decode_base64_padded(trimmed);
  if (!quote) return make_attest_error(AttestErrorKind::Quote, "quote_b64: " + quote.error_message());
  auto collateral = block_on_collateral_fetch(source, *quote);
  if (!collateral) return collateral.error();
  return check_sgx_quote_verdict(*quote, *collateral, reject_debug, ctx);
}

}  // namespace zentora_attest

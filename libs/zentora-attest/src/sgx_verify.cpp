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
#include "sgx_paths.hpp"
#include "sgx_prepared.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/challenge.hpp"  // decode_base64_padded
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace detail {

// Turns PEM text into certificates in the order they appear, decoding each one at most once per
// pool. The pointers are borrowed: they belong to the pool, the keeper or the pinned root, so the
// result must not outlive them. On success the vector is never empty, which lets callers use
// element 0 directly.
quorvel::Result<std::vector<X509*>> CertPool::chain(std::string_view pem, std::string_view what) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<X509*> out;
  for (std::size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at)) {
    const std::size_t body = at + kBegin.size();
    const std::size_t end = pem.find(kEnd, body);
    // A block without an end marker stops the scan; certificates before it are still returned, and
    // text outside the markers is ignored.
    if (end == std::string_view::npos) break;
    std::string base64;
    for (const char c : pem.substr(body, end - body)) {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') base64 += c;
    }
    at = end + kEnd.size();
    auto der = quorvel::codec::base64_decode(base64);
    if (!der) return quorvel::make_error(std::string(what) + ": unreadable certificate");
    // A certificate with the same bytes as the pinned root is replaced by the pinned object
    // itself. verify_pck_path relies on this when it compares pointers with the root.
    if (root_ != nullptr && *der == root_der_) {
      out.push_back(root_);
      continue;
    }
    // The keeper is asked first, then the certificates this pool has already parsed. A repeated
    // certificate therefore yields the same pointer twice.
    X509* found = keeper_.find ? keeper_.find(*der) : nullptr;
    for (const auto& [bytes, cert] : parsed_) {
      if (found == nullptr && bytes == *der) found = cert.get();
    }
    if (found == nullptr) {
      const unsigned char* p = der->data();
      UniqueX509 cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
      ERR_clear_error();
      // d2i_X509 moves p past what it consumed; stopping short of the end means extra bytes after
      // the certificate, and that is refused too.
      if (!cert || p != der->data() + der->size()) return quorvel::make_error(std::string(what) + ": unreadable certificate");
      found = cert.get();
      // When the keeper takes the certificate, its returned pointer is used and the local handle
      // is released at the end of this round. The returned pointer must therefore stay valid
      // without that handle.
      if (X509* kept = keeper_.keep ? keeper_.keep(*der, found) : nullptr) {
        out.push_back(kept);
        continue;
      }
      // The handle moves into parsed_ while the X509 stays at the same address, so found remains
      // valid even when the vector grows.
      parsed_.emplace_back(std::move(*der), std::move(cert));
    }
    out.push_back(found);
  }
  if (out.empty()) return quorvel::make_error(std::string(what) + ": no certificate");
  return out;
}

// Takes the first certificate as the leaf, so the quote must list it first. Nothing is verified
// yet: the extension and issuer name are only read here, and verify_pck_path does the checking.
quorvel::Result<PckLeaf> pck_leaf_of(const SgxQuote& quote, CertPool& pool) {
  auto chain = pool.chain(quote.pck_chain_pem, "PCK certificate chain");
  if (!chain) return chain.error();
  auto ext = read_pck_sgx_extension((*chain)[0]);
  if (!ext) return ext.error();
  // The zeroed buffer stays empty when the issuer has no common name, which then ends in the
  // unknown CA error.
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

using detail::ecdsa_p256_verify;
using detail::UniqueEvpPkey;

using Span = std::span<const std::uint8_t>;

quorvel::Error fail(std::string text) { return quorvel::make_error(std::move(text)); }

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
  // Clears what a failed decode left in OpenSSL's thread-wide error queue, so a later call does
  // not report it as its own.
  ERR_clear_error();
  return key;
}

// Both ends are inclusive: now equal to issue or to next still passes.
quorvel::Status check_window(std::int64_t issue, std::int64_t next, std::int64_t now, const char* what) {
  if (now < issue) return fail(std::string(what) + " is not yet valid");
  if (now > next) return fail(std::string(what) + " has expired");
  return {};
}

// Merges the two statuses, letting the QE only worsen the result. Platform "ConfigurationNeeded"
// with QE "OutOfDate" gives "OutOfDateConfigurationNeeded", while platform "Revoked" with the same
// QE stays "Revoked". A QE status other than "Revoked" or "OutOfDate" leaves the platform's
// unchanged.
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

// Appends in order and skips ids already present, so the platform's advisories stay ahead of those
// added for the QE.
void add_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const auto& id : from) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  }
}

// The PCK certificate's path up to the pinned root with both CRLs: the quote's PCK CA up to the
// root with the root CA's CRL, then the leaf below the CA with the PCK CRL. Each is checked once
// per window for a certificate this collateral keeps (the CA of every quote, the leaf of every
// platform); a chain without a CA issuing the leaf is checked as a whole.
quorvel::Status verify_pck_path(const detail::PckLeaf& pck, detail::PreparedCollateral& prepared, std::int64_t now,
                                std::vector<X509*>& path) {
  X509* root = prepared.root->cert.get();
  X509* leaf = pck.chain[0];
  // Looks for a certificate that is neither the root nor self-issued and that names itself as the
  // leaf's issuer. X509_check_issued does not verify the signature, so this only selects a
  // candidate; verify_path below does the verifying. Starting at begin() + 1 needs a non-empty
  // chain, which CertPool::chain guarantees.
  const auto ca = std::find_if(pck.chain.begin() + 1, pck.chain.end(), [&](X509* cert) {
    return cert != root && X509_check_issued(cert, cert) != X509_V_OK && X509_check_issued(cert, leaf) == X509_V_OK;
  });
  X509_CRL* root_crl = prepared.root_crl->get();
  X509_CRL* pck_crl = prepared.pck_crl->get();
  if (ca == pck.chain.end()) {
    auto whole = detail::verify_path(leaf, pck.chain, root, {root_crl, pck_crl}, now, "PCK certificate chain");
    if (!whole) return whole.error();
    for (int i = 0; i < sk_X509_num(whole->chain.get()); ++i) path.push_back(sk_X509_value(whole->chain.get(), i));
    return {};
  }
  // Runs one path check, through the stored check when the collateral has one for this certificate
  // and directly otherwise. verify is passed as a callable so that the stored check can decide
  // whether to run it; in the direct case the resulting window is not needed.
  const auto checked = [&](X509* cert, auto verify) -> quorvel::Status {
    auto window = [&]() -> quorvel::Result<detail::TimeWindow> {
      auto verified = verify();
      if (!verified) return verified.error();
      return verified->window;
    };
    detail::WindowedCheck* kept = prepared.path_check_of(cert);
    if (kept != nullptr) return kept->at(now, window);
    auto once = window();
    if (!once) return once.error();
    return {};
  };
  // The CA has to pass first, because the next step uses it as the trust end for the leaf.
  if (auto up = checked(*ca, [&] { return detail::verify_path(*ca, {}, root, {root_crl}, now, "PCK certificate chain"); });
      !up) {
    return up.error();
  }
  if (auto below = checked(leaf, [&] {
        // The CA stands where the other calls pass the root, and only the PCK CRL is given, since
        // that is the list covering certificates issued by this CA.
        return detail::verify_path(leaf, {}, *ca, {pck_crl}, now, "PCK certificate chain", true);
      });
      !below) {
    return below.error();
  }
  // Leaf first, root last. The caller searches this list to see whether the PCK CRL's issuer was
  // already verified.
  path = {leaf, *ca, root};
  return {};
}

// A collateral signer's path up to the pinned root with the root CA's CRL.
quorvel::Status verify_signer_path(detail::WindowedCheck& check, const std::vector<X509*>& chain,
                                   detail::PreparedCollateral& prepared, std::int64_t now, const char* what) {
  return check.at(now, [&]() -> quorvel::Result<detail::TimeWindow> {
    auto verified = detail::verify_path(chain[0], chain, prepared.root->cert.get(), {prepared.root_crl->get()}, now,
                                        std::string(what) + " issuer chain");
    if (!verified) return verified.error();
    return verified->window;
  });
}

}  // namespace

// Follows the trust from the pinned root down to the quote: PCK chain, CRLs, signed collateral, QE
// report, attestation key, quote signature, and last the TCB level. Success means that the
// signatures and identities hold, not that the status is good: a "Revoked" status is returned as a
// result, and the caller must judge it.
quorvel::Result<DcapVerification> verify_dcap_quote(Span quote_bytes, const SgxCollateral& collateral, std::int64_t now,
                                                    const SgxVerifyContext& ctx) {
  auto quote = parse_sgx_quote(quote_bytes);
  if (!quote) return quote.error();
  // Only Intel's quoting enclave is appraised: its identity below is Intel's, and so is the root.
  if (quote->qe_vendor_id != kIntelQeVendorId) {
    return fail("unsupported QE vendor id " + quorvel::codec::hex_encode(quote->qe_vendor_id));
  }
  const bool tdx = quote->tee_type == kTdxTeeType;

  auto pinned = detail::pinned_root(ctx);
  if (!pinned) return pinned.error();
  const auto prepared = detail::prepared_collateral(*pinned, collateral);
  X509* root = prepared->root->cert.get();
  // Parts of the prepared collateral hold either a value or their own error. Both CRLs are tested
  // here because verify_pck_path dereferences them without asking.
  if (!prepared->root_crl) return prepared->root_crl.error();
  if (!prepared->pck_crl) return prepared->pck_crl.error();

  // PCK certificate chain (from the quote) with both CRLs; the PCK CRL's own issuer chain.
  detail::CertPool pool(root, prepared->root->der);
  // These hooks let certificates outlast this pool by keeping them with the prepared collateral.
  // They capture prepared by reference, so the pool must not outlive it; declaring the pool later
  // ensures that.
  pool.keep_in({[&](const SgxBytes& der) { return prepared->kept_certificate(der); },
                [&](const SgxBytes& der, X509* parsed) { return prepared->keep_certificate(der, parsed); }});
  auto pck = detail::pck_leaf_of(*quote, pool);
  if (!pck) return pck.error();
  X509* pck_cert = pck->chain[0];
  std::vector<X509*> pck_path;
  if (auto st = verify_pck_path(*pck, *prepared, now, pck_path); !st) return st.error();
  if (!prepared->crl_chain) return prepared->crl_chain.error();
  X509* crl_issuer = prepared->crl_chain->front();
  X509_CRL* pck_crl = prepared->pck_crl->get();
  // Compares names only; the CRL's signature is covered by one of the two cases below.
  if (X509_NAME_cmp(X509_CRL_get_issuer(pck_crl), X509_get_subject_name(crl_issuer)) != 0) {
    return fail("PCK CRL is not signed by its issuer chain");
  }
  // The usual case: the CRL's issuer is the PCK CA just verified (which also checked the CRL's
  // signature). Otherwise its own chain and signature are checked.
  const bool on_pck_path = std::any_of(pck_path.begin(), pck_path.end(), [&](X509* c) { return X509_cmp(c, crl_issuer) == 0; });
  if (!on_pck_path) {
    // X509_CRL_verify can return zero or a negative value on failure, so only exactly 1 is
    // accepted.
    if (X509_CRL_verify(pck_crl, X509_get0_pubkey(crl_issuer)) != 1) {
      ERR_clear_error();
      return fail("PCK CRL is not signed by its issuer chain");
    }
    if (auto st = prepared->crl_issuer_path.at(now, [&]() -> quorvel::Result<detail::TimeWindow> {
          auto verified = detail::verify_path(crl_issuer, *prepared->crl_chain, root, {prepared->root_crl->get()}, now,
                                              "PCK CRL issuer chain");
          if (!verified) return verified.error();
          return verified->window;
        });
        !st) {
      return st.error();
    }
  }

  // TCB info and QE identity: issuer chains (usually the same TCB signing chain), signatures, windows.
  if (!prepared->tcb_chain) return prepared->tcb_chain.error();
  // Signer path, signature, then parsed content: the fields of the TCB info are not used before
  // the first two hold. The QE identity below follows the same order.
  if (auto st = verify_signer_path(prepared->tcb_path, *prepared->tcb_chain, *prepared, now, "TCB info"); !st) {
    return st.error();
  }
  if (!prepared->tcb_signature) return prepared->tcb_signature.error();
  if (!prepared->tcb_info) return prepared->tcb_info.error();
  const TcbInfo& info = *prepared->tcb_info;
  if (auto st = check_window(info.issue_date, info.next_update, now, "TCB info"); !st) return st.error();
  // With identical chain text, the signer path just verified for the TCB info covers the QE
  // identity too. Only the path is skipped; the identity's own signature is still checked.
  if (collateral.qe_identity_issuer_chain != collateral.tcb_info_issuer_chain) {
    if (!prepared->qe_chain) return prepared->qe_chain.error();
    if (auto st = verify_signer_path(prepared->qe_path, *prepared->qe_chain, *prepared, now, "QE identity"); !st) {
      return st.error();
    }
  }
  if (!prepared->qe_signature) return prepared->qe_signature.error();
  if (!prepared->qe_identity) return prepared->qe_identity.error();
  const QeIdentity& id = *prepared->qe_identity;
  if (auto st = check_window(id.issue_date, id.next_update, now, "QE identity"); !st) return st.error();

  // The quoting enclave: its report signed by the PCK key, the attestation key bound in it.
  if (!ecdsa_p256_verify(X509_get0_pubkey(pck_cert), quote->qe_report_bytes, quote->qe_report_signature)) {
    return fail("QE report signature mismatch");
  }
  std::array<std::uint8_t, 32> binding{};
  // The QE vouches for the attestation key by placing SHA-256(key || authentication data) in the
  // first 32 bytes of its report data, with the other 32 bytes zero. Without this match, a genuine
  // QE report could be combined with a foreign attestation key.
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
  // This signature only carries weight because the key was tied to the PCK-signed QE report above.
  // It covers the header and the report body.
  if (!ecdsa_p256_verify(attestation_key.get(), quote->signed_area, quote->quote_signature)) {
    return fail("quote signature mismatch");
  }

  // QE identity.
  const auto& qe = quote->qe_report;
  if (id.id != (tdx ? "TD_QE" : "QE")) return fail("QE identity " + id.id + " does not fit the quote");
  bool attributes_match = true;
  for (std::size_t i = 0; i < 16; ++i) {
    // Only bits set in the mask count: with mask 0x0F, a report byte 0x25 matches an identity byte
    // 0x05, since both reduce to 0x05.
    attributes_match &= (qe.attributes[i] & id.attributes_mask[i]) == (id.attributes[i] & id.attributes_mask[i]);
  }
  if ((qe.misc_select & id.misc_select_mask) != (id.misc_select & id.misc_select_mask) || !attributes_match ||
      qe.mr_signer != id.mr_signer || qe.isv_prod_id != id.isv_prod_id) {
    return fail("QE report does not match the QE identity");
  }
  const QeIdentityLevel* qe_level = nullptr;
  for (const auto& level : id.levels) {
    // The first level not above the report's SVN wins, so the levels need to run from highest to
    // lowest. With levels 8, 6 and 5, a report at 6 takes the level for 6.
    if (level.isv_svn <= qe.isv_svn) {
      qe_level = &level;
      break;
    }
  }
  // A QE below the lowest level counts as "Revoked", which converge_status passes on whatever the
  // platform's status is.
  const std::string qe_status = qe_level ? qe_level->status : "Revoked";

  // The platform's TCB level.
  if (info.id != (tdx ? "TDX" : "SGX")) return fail("TCB info " + info.id + " does not fit the quote");
  if (info.fmspc != pck->extension.fmspc) return fail("TCB info FMSPC does not match the PCK certificate");
  if (info.pce_id != pck->extension.pce_id) return fail("TCB info PCE id does not match the PCK certificate");
  const TdxReportBody* td = std::get_if<TdxReportBody>(&quote->report);
  const TcbInfoLevel* match = nullptr;
  for (const auto& level : info.levels) {
    // A level matches only if no required SVN exceeds the platform's: the PCE's, the 16 SGX
    // components from the PCK certificate and, for TDX, 16 more from the report. One component too
    // low rules the level out, however high the others are. As with the QE, the first match wins,
    // so order matters.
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
  // A clock reading before 1970 is treated as time 0, so the validity checks do not see a negative
  // time.
  auto verified = verify_dcap_quote(quote, collateral, now < 0 ? 0 : now, ctx);
  if (!verified) return make_attest_error(AttestErrorKind::Quote, "DCAP verify: " + verified.error_message());
  // Refuses revocation from either side, since the platform and QE statuses are already merged.
  // Other statuses, such as "OutOfDate", are passed to the caller in the verdict.
  if (detail::ascii_lowercase(verified->tcb_status).find("revoked") != std::string::npos) {
    return make_attest_error(AttestErrorKind::Policy, "TCB revoked: " + verified->tcb_status);
  }
  const auto* sgx = std::get_if<SgxReportBody>(&verified->report);
  if (sgx == nullptr) {
    return make_attest_error(AttestErrorKind::Quote, "expected SGX enclave report, got " + render_quote_report(verified->report));
  }
  // Bit 1 of the first attributes byte is the debug flag. When debug enclaves are not rejected,
  // the flag is still reported in the verdict.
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

// Uses the caller's source if one is set, otherwise fetches with default options. Both kinds of
// failure get the same error kind and prefix.
quorvel::Result<SgxCollateral> block_on_collateral_fetch(const SgxCollateralSource& source, Span quote) {
  auto collateral = source ? source(quote) : fetch_pcs_collateral(quote, PcsOptions{});
  if (!collateral) return make_attest_error(AttestErrorKind::Quote, "PCS collateral: " + collateral.error_message());
  return collateral;
}

quorvel::Result<SgxQuoteVerdict> verify_sgx_dcap_quote(std::string_view quote_b64, bool reject_debug,
                                                       const SgxCollateralSource& source, const SgxVerifyContext& ctx) {
  const std::string_view trimmed = detail::trim_unicode_space(quote_b64);
  // The decoded bytes stay in this local through both the fetch and the check, which only borrow
  // them as spans.
  auto quote = decode_base64_padded(trimmed);
  if (!quote) return make_attest_error(AttestErrorKind::Quote, "quote_b64: " + quote.error_message());
  auto collateral = block_on_collateral_fetch(source, *quote);
  if (!collateral) return collateral.error();
  return check_sgx_quote_verdict(*quote, *collateral, reject_debug, ctx);
}

}  // namespace zentora_attest

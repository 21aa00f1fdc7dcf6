// The SGX appraisal's kept state: the pinned root, prepared collaterals and the PCK CAs met.
#include "sgx_prepared.hpp"

#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <utility>

#include "quorvel/codec.hpp"

namespace zentora_attest::detail {
namespace {

// A few collaterals at once: a refresh overlaps with the last one, and quotes of a second kind
// of platform (processor and platform CA) bring their own CRLs.
constexpr std::size_t kKeptCollaterals = 4;
// Bounds the roots that pinned_root remembers for callers who pass their own PEM text.
constexpr std::size_t kKeptRoots = 4;
// Certificates from quotes per collateral: the PCK CAs and the leaves of the platforms met.
constexpr std::size_t kKeptQuoteCertificates = 64;

quorvel::Result<UniqueX509Crl> read_crl(const SgxBytes& der, const char* what) {
  const unsigned char* p = der.data();
  UniqueX509Crl crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!crl) return quorvel::make_error(std::string(what) + " is not a DER CRL");
  return crl;
}

// An ok status means a verified signature only when `chain` itself succeeded, so the chain's
// result has to be looked at as well. The key is that of the chain's first certificate, and `body`
// is hashed byte for byte.
quorvel::Status check_signature(const quorvel::Result<std::vector<X509*>>& chain, std::string_view body,
                                const SgxBytes& signature, const char* what) {
  if (!chain) return {};  // reported as the chain's own error first
  if (!ecdsa_p256_verify(X509_get0_pubkey(chain->front()), quorvel::codec::as_bytes(body), signature)) {
    return quorvel::make_error(std::string(what) + " signature mismatch");
  }
  return {};
}

quorvel::Result<std::shared_ptr<const PinnedRoot>> parse_root(const std::string& pem) {
  CertPool parser;
  auto roots = parser.chain(pem, "pinned Intel SGX Root CA");
  if (!roots) return roots.error();
  // The parser pool owns the certificate and goes away with this function; the extra reference
  // lets the PinnedRoot outlive it. Only the first certificate of the text is used.
  X509_up_ref(roots->front());
  UniqueX509 cert(roots->front());
  unsigned char* der = nullptr;
  // With a null `der`, i2d allocates the buffer itself, which is why it is released with
  // OPENSSL_free after the copy.
  const int size = i2d_X509(cert.get(), &der);
  if (size <= 0) return quorvel::make_error("pinned Intel SGX Root CA: unreadable certificate");
  auto out = std::make_shared<PinnedRoot>(PinnedRoot{std::move(cert), SgxBytes(der, der + size)});
  OPENSSL_free(der);
  return std::shared_ptr<const PinnedRoot>(std::move(out));
}

// One SHA-256 implementation fetched once (an implicit fetch per call is slow in OpenSSL 3).
const EVP_MD* sha256_md() {
  // Initialised once even with several threads, and kept for the life of the process. If the fetch
  // fails, EVP_sha256 takes its place.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md != nullptr ? md : EVP_sha256();
}

}  // namespace

// OpenSSL expects a DER signature, so the two 32-byte big-endian halves are turned into an
// ECDSA_SIG and encoded first. A wrong length, a null key or any OpenSSL failure gives false, the
// same as a mismatch.
bool ecdsa_p256_verify(EVP_PKEY* key, std::span<const std::uint8_t> message, std::span<const std::uint8_t> raw_signature) {
  if (raw_signature.size() != 64 || key == nullptr) return false;
  UniqueEcdsaSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(raw_signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw_signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of `r` and `s` only when it succeeds, so they are freed here on
  // failure and must not be freed after it. BN_free accepts null.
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

quorvel::Result<std::shared_ptr<const PinnedRoot>> pinned_root(const SgxVerifyContext& ctx) {
  if (ctx.root_ca_pem.empty()) {
    // The whole result is kept, so an error would be returned again on later calls as well.
    static const auto builtin = parse_root(builtin_intel_sgx_root_ca_pem());
    return builtin;
  }
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::shared_ptr<const PinnedRoot>>> kept;
  {
    std::lock_guard lock(mutex);
    for (const auto& [pem, root] : kept) {
      // Handing out the same shared pointer for the same text matters: prepared_collateral
      // compares roots by pointer, not by content.
      if (pem == ctx.root_ca_pem) return root;
    }
  }
  // Parsing runs outside the lock, so two threads meeting a new text together may each add it;
  // later lookups find the earlier entry.
  auto root = parse_root(ctx.root_ca_pem);
  if (!root) return root.error();
  std::lock_guard lock(mutex);
  // Hits do not reorder the list, so the root added first goes when a fifth arrives. Whoever still
  // holds its shared pointer can go on using it.
  if (kept.size() == kKeptRoots) kept.erase(kept.begin());
  kept.emplace_back(ctx.root_ca_pem, *root);
  return root;
}

// Members are initialised in the order the struct declares them, and this order is needed: the
// pool uses the root, the chains use the pool, and the signature checks use the chains. Failures
// are stored in their members instead of stopping construction, so each one must be checked before
// its value is used.
PreparedCollateral::PreparedCollateral(std::shared_ptr<const PinnedRoot> pinned, SgxCollateral source)
    : root(std::move(pinned)),
      collateral(std::move(source)),
      pool(root->cert.get(), root->der),
      root_crl(read_crl(collateral.root_ca_crl, "root CA CRL")),
      pck_crl(read_crl(collateral.pck_crl, "PCK CRL")),
      crl_chain(pool.chain(collateral.pck_crl_issuer_chain, "PCK CRL issuer chain")),
      tcb_chain(pool.chain(collateral.tcb_info_issuer_chain, "TCB info issuer chain")),
      qe_chain(collateral.qe_identity_issuer_chain == collateral.tcb_info_issuer_chain
                   ? tcb_chain
                   : pool.chain(collateral.qe_identity_issuer_chain, "QE identity issuer chain")),
      tcb_signature(check_signature(tcb_chain, collateral.tcb_info, collateral.tcb_info_signature, "TCB info")),
      qe_signature(check_signature(qe_chain, collateral.qe_identity, collateral.qe_identity_signature, "QE identity")),
      tcb_info(read_tcb_info(collateral.tcb_info)),
      qe_identity(read_qe_identity(collateral.qe_identity)) {}

// The pointer is borrowed and stays valid as long as this object, because entries are not removed.
X509* PreparedCollateral::kept_certificate(const SgxBytes& der) {
  std::lock_guard lock(kept_mutex_);
  for (const auto& kept : kept_) {
    if (kept->der == der) return kept->cert.get();
  }
  return nullptr;
}

X509* PreparedCollateral::keep_certificate(const SgxBytes& der, X509* parsed) {
  std::lock_guard lock(kept_mutex_);
  // Another thread may have kept the same DER since the caller's lookup. Returning that entry
  // gives everyone one pointer per certificate, which path_check_of depends on.
  for (const auto& kept : kept_) {
    if (kept->der == der) return kept->cert.get();
  }
  if (kept_.size() == kKeptQuoteCertificates) return nullptr;
  // Each entry has its own allocation, so pointers to its path check survive growth of the vector.
  auto kept = std::make_unique<KeptCertificate>();
  kept->der = der;
  // The caller keeps its own reference to `parsed`; this one belongs to the kept entry.
  X509_up_ref(parsed);
  kept->cert.reset(parsed);
  kept_.push_back(std::move(kept));
  return kept_.back()->cert.get();
}

// Matches by pointer, so it finds only certificates returned by the two methods above; an equal
// certificate parsed elsewhere gives null. The mutex covers the search, while the returned check
// has its own lock.
WindowedCheck* PreparedCollateral::path_check_of(X509* cert) {
  std::lock_guard lock(kept_mutex_);
  for (const auto& kept : kept_) {
    if (kept->cert.get() == cert) return &kept->path;
  }
  return nullptr;
}

std::shared_ptr<PreparedCollateral> prepared_collateral(const std::shared_ptr<const PinnedRoot>& root,
                                                        const SgxCollateral& collateral) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<PreparedCollateral>> kept;  // the last one used at the back
  {
    std::lock_guard lock(mutex);
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& p) {
      return p->root == root && p->collateral == collateral;
    });
    if (found != kept.end()) {
      // Copied before the erase, which invalidates `found`; pushing it to the back marks it as
      // last used.
      auto prepared = *found;
      kept.erase(found);
      kept.push_back(prepared);
      return prepared;
    }
  }
  // Built outside the lock so that parsing and signature checks do not hold up other threads. Two
  // threads may therefore build the same collateral, each with its own path checks.
  auto prepared = std::make_shared<PreparedCollateral>(root, collateral);
  std::lock_guard lock(mutex);
  // The front is the one unused for longest: with A B C D kept, using A gives B C D A, and a new E
  // then drops B. Appraisals still holding B keep it alive.
  if (kept.size() == kKeptCollaterals) kept.erase(kept.begin());
  kept.push_back(prepared);
  return prepared;
}

}  // namespace zentora_attest::detail

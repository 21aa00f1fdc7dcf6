// What the SGX appraisal reads once and keeps (private to the library): the pinned root, once
// per process (or per root a caller gives); each collateral, once per provisioning update rather
// than once per quote; and the PCK CA and leaf certificates of the quotes, each path verified
// once per window.
// A kept path check is used again only inside the time window it holds in; a failure is never
// kept, so a refused appraisal is checked afresh the next time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "quorvel/result.hpp"
#include "sgx_internal.hpp"
#include "sgx_paths.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest::detail {

struct PinnedRoot {
  UniqueX509 cert;
  SgxBytes der;
};

// The built-in root is read once per process; a caller's root once per distinct text.
quorvel::Result<std::shared_ptr<const PinnedRoot>> pinned_root(const SgxVerifyContext& ctx);

// A certificate met in a quote (a PCK CA or a PCK leaf) and the check of its path.
struct KeptCertificate {
  SgxBytes der;
  UniqueX509 cert;
  WindowedCheck path;
};

// A collateral read against one pinned root. Every member is read-only once made, apart from
// the path checks (which lock) and the certificates kept from quotes (under their mutex; never
// dropped while the collateral is in use).
struct PreparedCollateral {
  PreparedCollateral(std::shared_ptr<const PinnedRoot> pinned, SgxCollateral source);

  std::shared_ptr<const PinnedRoot> root;
  SgxCollateral collateral;
  CertPool pool;  // the issuer chains' certificates
  quorvel::Result<UniqueX509Crl> root_crl;
  quorvel::Result<UniqueX509Crl> pck_crl;
  quorvel::Result<std::vector<X509*>> crl_chain;
  quorvel::Result<std::vector<X509*>> tcb_chain;
  quorvel::Result<std::vector<X509*>> qe_chain;  // the TCB chain's certificates when its text is the same
  quorvel::Status tcb_signature;  // over the TCB info's exact bytes, by the TCB chain's first certificate
  quorvel::Status qe_signature;
  quorvel::Result<TcbInfo> tcb_info;
  quorvel::Result<QeIdentity> qe_identity;
  WindowedCheck crl_issuer_path;
  WindowedCheck tcb_path;
  WindowedCheck qe_path;

  // The certificate of that DER text if a quote brought it before, else null.
  X509* kept_certificate(const SgxBytes& der);
  // Keeps `parsed` (from `der`) while there is room and returns the kept certificate, else null.
  X509* keep_certificate(const SgxBytes& der, X509* parsed);
  // The path check of a kept certificate, else null.
  WindowedCheck* path_check_of(X509* cert);

 private:
  std::mutex kept_mutex_;
  std::vector<std::unique_ptr<KeptCertificate>> kept_;
};

// The prepared form of `collateral` against `root`: made on first sight, then reused while it
// is among the last few collaterals seen. Any thread may call.
std::shared_ptr<PreparedCollateral> prepared_collateral(const std::shared_ptr<const PinnedRoot>& root,
                                                        const SgxCollateral& collateral);

// ECDSA P-256 / SHA-256 with the signature as raw r||s (32 bytes each).
bool ecdsa_p256_verify(EVP_PKEY* key, std::span<const std::uint8_t> message, std::span<const std::uint8_t> raw_signature);

}  // namespace zentora_attest::detail

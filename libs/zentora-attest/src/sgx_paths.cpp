// Certificate path checks of the SGX appraisal, on OpenSSL's path validation.
#include "sgx_paths.hpp"

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace zentora_attest::detail {
namespace {

// A time OpenSSL could not read makes the window empty, so the path is always checked again.
std::optional<std::int64_t> unix_seconds(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm));
}

void narrow(TimeWindow& window, const ASN1_TIME* from, const ASN1_TIME* to, bool open_end) {
  const auto start = unix_seconds(from);
  const auto end = to == nullptr && open_end ? std::optional(window.before) : unix_seconds(to);
  if (!start || !end) {
    window.after = window.before;
    return;
  }
  window.after = std::max(window.after, *start);
  window.before = std::min(window.before, *end);
}

}  // namespace

void TimeWindow::narrow_to(const X509* cert) { narrow(*this, X509_get0_notBefore(cert), X509_get0_notAfter(cert), false); }

// A CRL without a next update has no end of its own.
void TimeWindow::narrow_to(const X509_CRL* crl) {
  narrow(*this, X509_CRL_get0_lastUpdate(crl), X509_CRL_get0_nextUpdate(crl), true);
}

quorvel::Result<VerifiedPath> verify_path(X509* leaf, const std::vector<X509*>& intermediates, X509* anchor,
                                          std::initializer_list<X509_CRL*> crls, std::int64_t now,
                                          std::string_view what, bool anchor_is_verified_ca) {
  UniqueX509Store store(X509_STORE_new());
  UniqueX509Stack untrusted(sk_X509_new_null());
  UniqueX509StoreCtx ctx(X509_STORE_CTX_new());
  if (!store || !untrusted || !ctx || X509_STORE_add_cert(store.get(), anchor) != 1) {
    return quorvel::make_error("out of memory");
  }
  for (X509_CRL* crl : crls) X509_STORE_add_crl(store.get(), crl);
  for (X509* cert : intermediates) {
    if (cert == leaf || cert == anchor || X509_check_issued(cert, cert) == X509_V_OK) continue;
    X509_up_ref(cert);
    sk_X509_push(untrusted.get(), cert);
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) != 1) return quorvel::make_error("out of memory");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(now));
  // Below a verified CA only the leaf is left to check against a CRL: the CA's own revocation
  // was checked on its path up to the pinned root.
  const unsigned long flags = anchor_is_verified_ca ? X509_V_FLAG_CRL_CHECK | X509_V_FLAG_PARTIAL_CHAIN
                                                    : X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
  X509_VERIFY_PARAM_set_flags(param, flags);
  const int ok = X509_verify_cert(ctx.get());
  const int code = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok != 1) return quorvel::make_error(std::string(what) + ": " + X509_verify_cert_error_string(code));
  VerifiedPath out{UniqueX509Stack(X509_STORE_CTX_get1_chain(ctx.get())), {}};
  for (int i = 0; i < sk_X509_num(out.chain.get()); ++i) out.window.narrow_to(sk_X509_value(out.chain.get(), i));
  for (X509_CRL* crl : crls) out.window.narrow_to(crl);
  return out;
}

}  // namespace zentora_attest::detail

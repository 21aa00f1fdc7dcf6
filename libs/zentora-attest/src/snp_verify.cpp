// SEV-SNP chain and report signature: ARK -> ASK -> VCEK (RSA-PSS), then ECDSA P-384 over the
// report's signed area with the VCEK's key.
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "openssl_handles.hpp"
#include "quorvel/codec.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/snp.hpp"

namespace zentora_attest {
namespace {

using detail::take_openssl_error;
using detail::UniqueBio;
using detail::UniqueBn;
using detail::UniqueEcdsaSig;
using detail::UniqueEvpMdCtx;
using detail::UniqueEvpPkey;
using detail::UniqueX509;

constexpr std::size_t kSignatureOffset = 0x2A0;
constexpr std::size_t kSignatureComponentSize = 72;  // r and s, little-endian, zero-padded
constexpr std::size_t kP384ComponentSize = 48;

quorvel::Result<UniqueX509> load_pem_certificate(const std::string& pem) {
  UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return quorvel::make_error(take_openssl_error("out of memory"));
  UniqueX509 cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return quorvel::make_error(take_openssl_error("no PEM certificate"));
  return cert;
}

quorvel::Result<UniqueX509> load_der_certificate(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  UniqueX509 cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return quorvel::make_error(take_openssl_error("not a DER certificate"));
  return cert;
}

using SharedX509 = std::shared_ptr<X509>;

// The VCEK certificate parsed, reusing the last parse when the same bytes come again: a client
// asks about the same chip over and over, and parsing the certificate (its P-384 key above all)
// costs about as much as one of the chain's signature checks. Parsed certificates are only
// read afterwards, so callers on different threads share them.
quorvel::Result<SharedX509> parse_vcek(std::span<const std::uint8_t> der) {
  static std::mutex mutex;
  static std::vector<std::uint8_t> last_der;
  static SharedX509 last;
  {
    std::lock_guard lock(mutex);
    if (last && std::ranges::equal(last_der, der)) return last;
  }
  auto cert = load_der_certificate(der);
  if (!cert) return cert.error();
  SharedX509 shared(cert->release(), X509_free);
  std::lock_guard lock(mutex);
  last_der.assign(der.begin(), der.end());
  last = shared;
  return shared;
}

struct ProductRoots {
  UniqueX509 ark;
  UniqueX509 ask;
};

// Loads the product line's ARK then ASK; errors read "Milan ARK: {}" and the like (quote kind).
quorvel::Result<ProductRoots> load_product_roots(SnpProduct product, const SnpRoots& roots) {
  const auto& certs = roots.of(product);
  const std::string name(snp_product_text(product));
  auto ark = load_pem_certificate(certs.ark_pem);
  if (!ark) return make_attest_error(AttestErrorKind::Quote, name + " ARK: " + ark.error_message());
  auto ask = load_pem_certificate(certs.ask_pem);
  if (!ask) return make_attest_error(AttestErrorKind::Quote, name + " ASK: " + ask.error_message());
  return ProductRoots{std::move(*ark), std::move(*ask)};
}

using SharedRoots = std::shared_ptr<const ProductRoots>;

// The roots of a product line, parsed once per process for the built-in set (which never
// changes) and at every call for roots the caller brings. Parsed certificates are only read
// afterwards, so threads share them.
quorvel::Result<SharedRoots> product_roots(SnpProduct product, const SnpRoots& roots) {
  if (&roots == &builtin_snp_roots()) {
    static const auto parsed = [] {
      std::array<std::optional<quorvel::Result<SharedRoots>>, 3> out;
      for (SnpProduct p : {SnpProduct::Milan, SnpProduct::Genoa, SnpProduct::Turin}) {
        auto loaded = load_product_roots(p, builtin_snp_roots());
        out[static_cast<std::size_t>(p)] =
            loaded ? quorvel::Result<SharedRoots>(std::make_shared<const ProductRoots>(std::move(*loaded)))
                   : quorvel::Result<SharedRoots>(loaded.error());
      }
      return out;
    }();
    return *parsed[static_cast<std::size_t>(product)];
  }
  auto loaded = load_product_roots(product, roots);
  if (!loaded) return loaded.error();
  return std::make_shared<const ProductRoots>(std::move(*loaded));
}

bool signed_by(X509* cert, X509* issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  const bool ok = key != nullptr && X509_verify(cert, key) == 1;
  ERR_clear_error();
  return ok;
}

quorvel::Status check_validity(X509* cert, const char* what, std::int64_t now) {
  auto t = static_cast<time_t>(now);
  if (X509_cmp_time(X509_get0_notBefore(cert), &t) > 0) {
    return quorvel::make_error(std::string(what) + " certificate is not yet valid");
  }
  if (X509_cmp_time(X509_get0_notAfter(cert), &t) < 0) {
    return quorvel::make_error(std::string(what) + " certificate has expired");
  }
  return {};
}

// `vcek_signature_checked`: the caller has already seen the ASK's signature on the VCEK verify.
quorvel::Status check_chain(X509* vcek, const ProductRoots& roots, SnpProduct product, std::int64_t now,
                            bool vcek_signature_checked) {
  const std::string name(snp_product_text(product));
  if (X509_get_signature_nid(roots.ark.get()) != NID_rsassaPss || !signed_by(roots.ark.get(), roots.ark.get())) {
    return quorvel::make_error("the " + name + " ARK is not a self-signed RSA-PSS certificate");
  }
  if (X509_get_signature_nid(roots.ask.get()) != NID_rsassaPss || !signed_by(roots.ask.get(), roots.ark.get())) {
    return quorvel::make_error("the " + name + " ASK is not signed by the " + name + " ARK");
  }
  if (X509_get_signature_nid(vcek) != NID_rsassaPss ||
      (!vcek_signature_checked && !signed_by(vcek, roots.ask.get()))) {
    return quorvel::make_error("the VCEK is not signed by the " + name + " ASK");
  }
  if (auto st = check_validity(roots.ark.get(), "ARK", now); !st) return st;
  if (auto st = check_validity(roots.ask.get(), "ASK", now); !st) return st;
  if (auto st = check_validity(vcek, "VCEK", now); !st) return st;
  return {};
}

UniqueBn le_to_bn(std::span<const std::uint8_t> le) {
  std::array<std::uint8_t, kSignatureComponentSize> be{};
  for (std::size_t i = 0; i < le.size(); ++i) be[i] = le[le.size() - 1 - i];
  return UniqueBn(BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr));
}

quorvel::Status check_report_signature(const SnpReport& report, X509* vcek) {
  EVP_PKEY* key = X509_get0_pubkey(vcek);
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
    ERR_clear_error();
    return quorvel::make_error("the VCEK key is not an ECDSA P-384 key");
  }
  char curve[64] = {};
  size_t curve_len = 0;
  if (EVP_PKEY_get_group_name(key, curve, sizeof curve, &curve_len) != 1 || std::string_view(curve) != "secp384r1") {
    ERR_clear_error();
    return quorvel::make_error("the VCEK key is not an ECDSA P-384 key");
  }

  const std::span<const std::uint8_t> raw(report.raw);
  const auto r_le = raw.subspan(kSignatureOffset, kSignatureComponentSize);
  const auto s_le = raw.subspan(kSignatureOffset + kSignatureComponentSize, kSignatureComponentSize);
  // Only the low 48 bytes of each component may be set for P-384.
  for (std::size_t i = kP384ComponentSize; i < kSignatureComponentSize; ++i) {
    if (r_le[i] != 0 || s_le[i] != 0) return quorvel::make_error("report signature is malformed");
  }
  UniqueBn r = le_to_bn(r_le);
  UniqueBn s = le_to_bn(s_le);
  UniqueEcdsaSig sig(ECDSA_SIG_new());
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
    return quorvel::make_error(take_openssl_error("report signature is malformed"));
  }
  r.release();  // owned by sig now
  s.release();
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_len <= 0) return quorvel::make_error(take_openssl_error("report signature is malformed"));
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(der, [](unsigned char* p) { OPENSSL_free(p); });

  UniqueEvpMdCtx ctx(EVP_MD_CTX_new());
  const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha384(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx.get(), der, static_cast<size_t>(der_len), report.raw.data(),
                                   kSnpSignedAreaSize) == 1;
  ERR_clear_error();
  if (!ok) return quorvel::make_error("the report signature does not verify with the VCEK");
  return {};
}

SnpCheckResult make_result(const SnpReport& report, SnpProduct product) {
  using quorvel::codec::hex_encode;
  return SnpCheckResult{
      .product = product,
      .measurement_hex = hex_encode(report.measurement),
      .report_data_hex = hex_encode(report.report_data),
      .chip_id_hex = hex_encode(report.chip_id),
      .guest_svn = report.guest_svn,
      .policy_debug = report.policy_debug(),
  };
}

}  // namespace

std::int64_t system_unix_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

quorvel::Status verify_vcek_chain(std::span<const std::uint8_t> vcek_der, SnpProduct product,
                                  const SnpVerifyContext& ctx) {
  auto vcek = parse_vcek(vcek_der);
  if (!vcek) return quorvel::make_error("VCEK parse: " + vcek.error_message());
  auto roots = product_roots(product, ctx.roots_or_builtin());
  if (!roots) return quorvel::make_error(std::string(attest_error_message(roots.error_message())));
  return check_chain(vcek->get(), **roots, product, ctx.now_seconds(), false);
}

quorvel::Result<SnpCheckResult> verify_snp_chain(std::span<const std::uint8_t> report_bytes,
                                                 std::span<const std::uint8_t> vcek_der, bool reject_debug,
                                                 const SnpVerifyContext& ctx) {
  auto report = parse_snp_report(report_bytes);
  if (!report) return make_attest_error(AttestErrorKind::Quote, "parse SNP report: " + report.error_message());
  if (auto st = check_snp_policy(*report, reject_debug); !st) return st.error();

  auto vcek = parse_vcek(vcek_der);
  if (!vcek) return make_attest_error(AttestErrorKind::Quote, "VCEK parse: " + vcek.error_message());

  // The product line: the CPUID line, or for reports without CPUID fields the line whose ASK
  // signed this VCEK (the last candidate when none did; the chain check then says why).
  const auto candidates = snp_product_candidates(*report);
  const SnpRoots& roots = ctx.roots_or_builtin();
  // A probe that found the signer has verified the VCEK's signature; the chain check reuses that.
  std::optional<std::pair<SnpProduct, SharedRoots>> chosen;
  bool vcek_signature_checked = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto loaded = product_roots(candidates[i], roots);
    if (!loaded) return loaded.error();
    const bool last = i + 1 == candidates.size();
    if (last || (vcek_signature_checked = signed_by(vcek->get(), (*loaded)->ask.get()))) {
      chosen.emplace(candidates[i], std::move(*loaded));
      break;
    }
  }
  const SnpProduct product = chosen->first;

  if (auto st = check_chain(vcek->get(), *chosen->second, product, ctx.now_seconds(), vcek_signature_checked); !st) {
    return make_attest_error(AttestErrorKind::Quote, "SNP VCEK/chain verify: " + st.error_message());
  }
  if (auto st = check_report_signature(*report, vcek->get()); !st) {
    return make_attest_error(AttestErrorKind::Quote, "SNP VCEK/chain verify: " + st.error_message());
  }
  return make_result(*report, product);
}

quorvel::Result<SnpCheckResult> verify_snp_with_collateral(std::string_view quote_text,
                                                           std::span<const std::uint8_t> vcek_der,
                                                           bool reject_debug, const SnpVerifyContext& ctx) {
  auto report = parse_snp_quote_b64(quote_text);
  if (!report) return report.error();
  return verify_snp_chain(*report, vcek_der, reject_debug, ctx);
}

}  // namespace zentora_attest

// Thin owners of the OpenSSL handles this library uses (private to the library).
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

namespace zentora_attest::detail {

// The free function is a template argument, so the deleter holds no state and a handle can't be
// paired with the wrong function at run time. unique_ptr doesn't call it for a null pointer.
template <auto Free>
struct OpenSslDeleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

using UniqueX509 = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using UniqueEvpPkey = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using UniqueEvpMdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX_free>>;
using UniqueBio = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using UniqueBn = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using UniqueEcdsaSig = std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG_free>>;
using UniqueX509Crl = std::unique_ptr<X509_CRL, OpenSslDeleter<X509_CRL_free>>;
using UniqueX509Store = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE_free>>;
using UniqueX509StoreCtx = std::unique_ptr<X509_STORE_CTX, OpenSslDeleter<X509_STORE_CTX_free>>;

// Frees the certificates in the stack as well as the stack. Each element must therefore carry a
// reference of its own; one still owned by a UniqueX509 would be freed twice.
struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using UniqueX509Stack = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// The text of the oldest queued OpenSSL error (and clears the queue), or `fallback`.
inline std::string take_openssl_error(const char* fallback) {
  // The rest of the queue is dropped so that a later failure isn't explained by a stale entry.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buf[256];
  // Writes at most the buffer's size including the terminator, so a longer text is cut.
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace zentora_attest::detail

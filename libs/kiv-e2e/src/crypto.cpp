/*
 * Seals and opens byte buffers with ChaCha20-Poly1305, derives keys with HKDF-SHA256 and draws
 * random ivs, all through OpenSSL. A seal or open borrows the calling thread's cipher context for
 * its direction, keys it through a scoped Rekeyed object, feeds associated data, then body, then
 * runs the final step; leaving the scope overwrites the key. Since calls on one thread share that
 * context, two Rekeyed objects of the same direction must not be alive there together. Short or
 * mismatching sealed input and HKDF errors return false; other OpenSSL failures and wrong output
 * sizes abort.
 */
#include "crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kiv::e2e::detail {
namespace {

// The fetch runs once, inside a static initialiser that C++ serialises between threads. The object
// is never freed, so the pointer stays valid until the process ends.
EVP_CIPHER* chacha20_poly1305() {
  static EVP_CIPHER* const cipher = [] {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    if (!c) fatal("ChaCha20-Poly1305 unavailable in OpenSSL");
    return c;
  }();
  return cipher;
}

EVP_KDF* hkdf() {
  static EVP_KDF* const kdf = [] {
    EVP_KDF* k = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!k) fatal("HKDF unavailable in OpenSSL");
    return k;
  }();
  return kdf;
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // wipes the key schedule
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// One context per thread and direction, set up for the cipher once: creating a context
// (and the provider's state behind it) costs more than sealing a short chunk. Each call
// keys it again; `Rekeyed` scrubs the key and the Poly1305 state when the call ends.
EVP_CIPHER_CTX* thread_cipher_ctx(bool encrypt) {
  // Slot 1 seals and slot 0 opens, so a context keeps its direction for life; both are freed when
  // the thread ends.
  thread_local CipherCtx contexts[2];
  CipherCtx& ctx = contexts[encrypt ? 1 : 0];
  if (!ctx) {
    ctx.reset(EVP_CIPHER_CTX_new());
    // Key and nonce are null here: this call fixes only cipher and direction, and Rekeyed must
    // supply the rest before any data goes in.
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
      fatal("ChaCha20-Poly1305 context");
    }
  }
  return ctx.get();
}

class Rekeyed {
 public:
  Rekeyed(bool encrypt, const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce,
          const OSSL_PARAM* params = nullptr)
      : ctx_(thread_cipher_ctx(encrypt)) {
    // The null cipher argument keeps the one already set on the context. `params` is applied in
    // the same call, which is how opening hands over the expected tag.
    if (EVP_CipherInit_ex2(ctx_, nullptr, key.data(), nonce.data(), encrypt ? 1 : 0, params) != 1) {
      fatal("ChaCha20-Poly1305 init");
    }
  }
  ~Rekeyed() {
    // An all-zero key overwrites the key; OpenSSL's final step already wiped the authenticator.
    // (The nonce is public and stays.)
    static constexpr std::uint8_t kZeros[32] = {};
    // Direction -1 means "unchanged", so one destructor serves both sealing and opening. It runs
    // on every return path, including a tag mismatch.
    if (EVP_CipherInit_ex2(ctx_, nullptr, kZeros, nullptr, -1, nullptr) != 1) fatal("ChaCha20-Poly1305 wipe");
  }
  // A copy would hold the same context, and the first destructor to run would replace the key
  // while the other object was still using it.
  Rekeyed(const Rekeyed&) = delete;
  Rekeyed& operator=(const Rekeyed&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

}  // namespace

void fatal(const char* what) {
  std::fprintf(stderr, "kiv-e2e: fatal: %s\n", what);
  std::abort();
}

void aead_seal_into(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce, std::span<const std::uint8_t> aad,
                    std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  // Checked before the first write: a 100-byte plaintext needs exactly 116 bytes of output.
  if (out.size() != plaintext.size() + kTagBytes) fatal("ChaCha20-Poly1305 output size");
  const Rekeyed ctx(true, key, nonce);
  int len = 0;
  // A null output pointer marks the input as associated data. It has to go in before the first
  // body byte, because Poly1305 covers it first.
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    fatal("ChaCha20-Poly1305 aad");
  }
  std::size_t done = 0;
  while (done < plaintext.size()) {  // chunks below INT_MAX
    // OpenSSL takes the length as an int, hence pieces of at most 2^30 bytes: a body of 2.5 GiB
    // goes in as 1, 1 and 0.5 GiB. A stream cipher returns as many bytes as it takes, so `len`
    // advances both input and output.
    const std::size_t n = std::min<std::size_t>(plaintext.size() - done, 1u << 30);
    if (EVP_EncryptUpdate(ctx.get(), out.data() + done, &len, plaintext.data() + done, static_cast<int>(n)) != 1) {
      fatal("ChaCha20-Poly1305 update");
    }
    done += static_cast<std::size_t>(len);
  }
  // The tag is read as a parameter directly (the control call only translates to this).
  OSSL_PARAM tag[] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, out.data() + plaintext.size(), kTagBytes),
      OSSL_PARAM_construct_end(),
  };
  // The tag exists only once the final step has run; the short-circuit keeps that order. The final
  // step adds no body bytes, so the tag lands directly behind the ciphertext.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + done, &len) != 1 || EVP_CIPHER_CTX_get_params(ctx.get(), tag) != 1) {
    fatal("ChaCha20-Poly1305 final");
  }
}

std::vector<std::uint8_t> aead_seal(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce,
                                    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> out(plaintext.size() + kTagBytes);
  aead_seal_into(key, nonce, aad, plaintext, out);
  return out;
}

bool aead_open_into(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce, std::span<const std::uint8_t> aad,
                    std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
  // Must precede the subtraction: 10 - 16 would wrap to a huge size_t. Exactly 16 bytes is valid
  // and gives an empty body, for which only the tag is verified.
  if (sealed.size() < kTagBytes) return false;
  const std::size_t body = sealed.size() - kTagBytes;
  if (out.size() != body) fatal("ChaCha20-Poly1305 output size");
  // The expected tag goes in with the key and nonce (one call instead of a control call after).
  OSSL_PARAM tag[] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, const_cast<std::uint8_t*>(sealed.data() + body),
                                        kTagBytes),
      OSSL_PARAM_construct_end(),
  };
  // The tag is handed over before decryption starts. When opening in place, `out` ends where the
  // tag begins, so the loop never overwrites it.
  const Rekeyed ctx(false, key, nonce, tag);
  int len = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    fatal("ChaCha20-Poly1305 aad");
  }
  std::size_t done = 0;
  while (done < body) {
    const std::size_t n = std::min<std::size_t>(body - done, 1u << 30);
    // These bytes are written before the tag has been verified, so `out` means nothing until the
    // function returns true.
    if (EVP_DecryptUpdate(ctx.get(), out.data() + done, &len, sealed.data() + done, static_cast<int>(n)) != 1) {
      fatal("ChaCha20-Poly1305 update");
    }
    done += static_cast<std::size_t>(len);
  }
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + done, &len) != 1) {
    OPENSSL_cleanse(out.data(), out.size());  // never hand out unauthenticated bytes
    return false;
  }
  return true;
}

bool aead_open(const E2eKey& key, std::span<const std::uint8_t, kIvBytes> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& plaintext) {
  // `sealed` must not point into `plaintext`: the clear and resize here would destroy the input
  // before it is read.
  plaintext.clear();
  if (sealed.size() < kTagBytes) return false;
  plaintext.resize(sealed.size() - kTagBytes);
  if (!aead_open_into(key, nonce, aad, sealed, plaintext)) {
    plaintext.clear();  // already wiped
    return false;
  }
  return true;
}

// HKDF-SHA256 yields at most 255 * 32 = 8160 bytes; a longer `out` makes the derivation fail and
// returns false.
bool hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(hkdf()), &EVP_KDF_CTX_free);
  if (!ctx) return false;
  // A mutable array because the parameter constructor takes a non-const char*; the length 0 passed
  // with it means "measure the string".
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  return EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1;
}

std::array<std::uint8_t, kIvBytes> random_iv() {
  std::array<std::uint8_t, kIvBytes> iv{};
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) fatal("the random generator failed");
  return iv;
}

}  // namespace kiv::e2e::detail

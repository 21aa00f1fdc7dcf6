// ML-KEM-768 (FIPS 203): sampling, K-PKE and the KEM, on OpenSSL's SHA-3 (EVP).
// Algorithm numbers refer to FIPS 203 (August 2024).
#include "kiv/mlkem/mlkem768.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "kiv/mlkem/system_random.hpp"

namespace kiv::mlkem768 {
namespace {

using namespace detail;

// Implements key generation, encapsulation and decapsulation by layering a KEM over a public-key
// encryption scheme, which in turn rests on sampling and bit packing. All hashing goes through
// digest(), which uses algorithm handles shared by the process and one context per thread. Key
// generation expands a seed into a matrix, secret and noise; encapsulation hashes a message into a
// key and the encryption randomness. Decapsulation decrypts, encrypts the result again and
// compares, so kpke_encrypt() must stay deterministic for a given key, message and randomness.
// Failures of OpenSSL abort the process, while a bad encapsulation key yields std::nullopt.
static_assert(kEncapsulationKeyBytes == kPolyVecBytes + 32);
// 2 * 1152 + 96 = 2400: the secret vector, the encapsulation key's vector, then three 32-byte
// values (rho, H(ek) and z).
static_assert(kDecapsulationKeyBytes == 2 * kPolyVecBytes + 3 * 32);
// 3 * 320 + 128 = 1088: three compressed polynomials of u, then one of v.
static_assert(kCiphertextBytes == kK * kPolyCompressedU + kPolyCompressedV);

// For failures the callers have no way to report: continuing would mean using an output buffer
// that was never properly filled.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "ml-kem: fatal: %s\n", what);
  std::abort();
}

// ---- SHA-3 through EVP -------------------------------------------------------------

struct Digests {
  EVP_MD* sha3_256;
  EVP_MD* sha3_512;
  EVP_MD* shake128;
  EVP_MD* shake256;
};

// Fetching once spares each hash call an algorithm lookup by name. The handles are kept for the
// life of the process, so the returned reference stays valid on every thread.
const Digests& digests() {
  static const Digests d = [] {
    Digests out{EVP_MD_fetch(nullptr, "SHA3-256", nullptr), EVP_MD_fetch(nullptr, "SHA3-512", nullptr),
                EVP_MD_fetch(nullptr, "SHAKE128", nullptr), EVP_MD_fetch(nullptr, "SHAKE256", nullptr)};
    if (!out.sha3_256 || !out.sha3_512 || !out.shake128 || !out.shake256) fatal("SHA-3 unavailable in OpenSSL");
    return out;
  }();
  return d;
}

// One digest context per thread, reused across calls (its state is wiped by each init
// and by OpenSSL when the thread ends).
class DigestContext {
 public:
  DigestContext() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) fatal("EVP_MD_CTX_new");
  }
  ~DigestContext() { EVP_MD_CTX_free(ctx_); }
  // The context has a single owner; a copy would free it twice.
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  EVP_MD_CTX* get() { return ctx_; }

 private:
  EVP_MD_CTX* ctx_;
};

// The pointer belongs to the calling thread and must not be handed to another one. Every hash on a
// thread shares this context, so one digest must be finished before the next begins.
EVP_MD_CTX* thread_context() {
  thread_local DigestContext ctx;
  return ctx.get();
}

// A borrowed view of one input piece; the bytes must outlive the digest() call.
struct Part {
  const std::uint8_t* data;
  std::size_t size;
};

// Hashes the parts back to back, as if they were one concatenated input, with no separators or
// lengths between them. With xof set, out_len chooses how many bytes are squeezed; otherwise it
// must equal the digest's fixed size.
void digest(const EVP_MD* md, std::initializer_list<Part> parts, std::uint8_t* out, std::size_t out_len, bool xof) {
  EVP_MD_CTX* ctx = thread_context();
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) fatal("EVP_DigestInit_ex2");
  for (const Part& p : parts) {
    if (EVP_DigestUpdate(ctx, p.data, p.size) != 1) fatal("EVP_DigestUpdate");
  }
  if (xof) {
    if (EVP_DigestFinalXOF(ctx, out, out_len) != 1) fatal("EVP_DigestFinalXOF");
  } else {
    unsigned int len = 0;
    // The length check catches a mismatch between the algorithm and the size the caller expects,
    // such as 32 against SHA3-512's 64.
    if (EVP_DigestFinal_ex(ctx, out, &len) != 1 || len != out_len) fatal("EVP_DigestFinal_ex");
  }
}

// H = SHA3-256, G = SHA3-512, J = SHAKE256(., 32), PRF = SHAKE256(s || b, 64 eta),
// XOF = SHAKE128 (FIPS 203 section 4.1).
void hash_h(std::uint8_t out[32], const std::uint8_t* in, std::size_t len) {
  digest(digests().sha3_256, {{in, len}}, out, 32, false);
}

void hash_g(std::uint8_t out[64], std::initializer_list<Part> parts) { digest(digests().sha3_512, parts, out, 64, false); }

// Derives the rejection secret; z goes in before the ciphertext, and swapping them would change
// every rejected result.
void hash_j(std::uint8_t out[32], const std::uint8_t z[32], const std::uint8_t* c, std::size_t c_len) {
  digest(digests().shake256, {{z, 32}, {c, c_len}}, out, 32, true);
}

constexpr std::size_t kPrfBytes = 64 * kEta;  // 128

// The one-byte counter b separates the outputs drawn from one seed: the same s and b give the same
// 128 bytes.
void prf(std::uint8_t out[kPrfBytes], const std::uint8_t s[32], std::uint8_t b) {
  digest(digests().shake256, {{s, 32}, {&b, 1}}, out, kPrfBytes, true);
}

// ---- Sampling ----------------------------------------------------------------------

// Algorithm 7 (SampleNTT) on the XOF stream of rho || j || i. OpenSSL 3.0 squeezes once
// per context, so the stream is produced in one piece; in the rare case that three
// blocks do not yield 256 coefficients the stream is produced again, longer (the prefix
// is the same). rho, i and j are public.
void sample_ntt(Poly& p, const std::uint8_t rho[32], std::uint8_t j, std::uint8_t i) {
  constexpr std::size_t kBlock = 168;  // SHAKE128 rate
  const std::uint8_t indices[2] = {j, i};
  // Three blocks are 504 bytes, or 168 triples and 336 candidates for 256 places. Each block is a
  // multiple of 3 bytes, so no triple is cut at the end of the stream.
  std::size_t stream_len = 3 * kBlock;
  std::uint8_t buffer[12 * kBlock];
  for (;;) {
    digest(digests().shake128, {{rho, 32}, {indices, 2}}, buffer, stream_len, true);
    // Counting restarts on a retry because the longer stream repeats the same prefix, so the
    // accepted coefficients are simply written again.
    int n = 0;
    for (std::size_t pos = 0; pos + 3 <= stream_len && n < kN; pos += 3) {
      // Three bytes hold two 12-bit candidates, low bits first: 01 D0 CF gives d1 = 0x001 and d2 =
      // 0xCFD = 3325, both below 3329 and so accepted. Larger values are dropped, not reduced,
      // which keeps the distribution uniform.
      const std::uint16_t d1 = static_cast<std::uint16_t>(buffer[pos] | ((buffer[pos + 1] & 0x0F) << 8));
      const std::uint16_t d2 = static_cast<std::uint16_t>((buffer[pos + 1] >> 4) | (buffer[pos + 2] << 4));
      if (d1 < kQ) p.c[n++] = static_cast<std::int16_t>(d1);
      // d1 may just have filled the last place, so n is tested again before writing; without this
      // the write would run past the array.
      if (d2 < kQ && n < kN) p.c[n++] = static_cast<std::int16_t>(d2);
    }
    if (n == kN) return;
    // Stream lengths run 504, 1008, 1512 and 2016 bytes; the last fills the buffer, and falling
    // short even then is fatal.
    if (stream_len + 3 * kBlock > sizeof(buffer)) fatal("SampleNTT: XOF stream exhausted");
    stream_len += 3 * kBlock;
  }
}

// Algorithm 8 (SamplePolyCBD) for eta = 2: 128 bytes, 4 bits per coefficient.
void sample_cbd2(Poly& p, const std::uint8_t buf[kPrfBytes]) {
  for (int w = 0; w < kN / 8; ++w) {
    const std::uint32_t t = static_cast<std::uint32_t>(buf[4 * w]) | (static_cast<std::uint32_t>(buf[4 * w + 1]) << 8) |
                            (static_cast<std::uint32_t>(buf[4 * w + 2]) << 16) |
                            (static_cast<std::uint32_t>(buf[4 * w + 3]) << 24);
    // Adds neighbouring bits in parallel, leaving sixteen 2-bit sums of 0 to 2 that cannot carry
    // into each other. For the nibble 0111 the sums are a = 2 and b = 1, so the coefficient is 1;
    // results lie in -2..2.
    const std::uint32_t d = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
    for (int k = 0; k < 8; ++k) {
      const std::int16_t a = static_cast<std::int16_t>((d >> (4 * k)) & 3);
      const std::int16_t b = static_cast<std::int16_t>((d >> (4 * k + 2)) & 3);
      p.c[8 * w + k] = static_cast<std::int16_t>(a - b);
    }
  }
}

void sample_noise(Poly& p, const std::uint8_t seed[32], std::uint8_t nonce) {
  std::uint8_t buf[kPrfBytes];
  prf(buf, seed, nonce);
  sample_cbd2(p, buf);
  // The buffer determines the secret noise completely, so it is wiped once the polynomial is
  // built.
  OPENSSL_cleanse(buf, sizeof(buf));
}

using Matrix = std::array<PolyVec, kK>;

// A-hat[i][j] = SampleNTT(rho || j || i) (Algorithm 13, lines 3-7). With `transposed`
// the entry (i, j) holds A-hat[j][i], as K-PKE.Encrypt uses it.
void generate_matrix(Matrix& a, const std::uint8_t rho[32], bool transposed) {
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kK; ++j) {
      if (transposed) {
        // The index bytes are swapped here instead of moving polynomials afterwards. Key
        // generation and encryption must use opposite settings, or decryption no longer cancels
        // the matrix term.
        sample_ntt(a[i][j], rho, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
      } else {
        sample_ntt(a[i][j], rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i));
      }
    }
  }
}

// ---- Encodings (ByteEncode / ByteDecode) -------------------------------------------

void polyvec_to_bytes(std::uint8_t out[kPolyVecBytes], const PolyVec& v) {
  for (int i = 0; i < kK; ++i) poly_to_bytes(out + i * kPolyBytes, v[i]);
}

void polyvec_from_bytes(PolyVec& v, const std::uint8_t in[kPolyVecBytes]) {
  for (int i = 0; i < kK; ++i) poly_from_bytes(v[i], in + i * kPolyBytes);
}

// Coefficients to [0, q) before compression.
inline std::uint16_t canonical_coefficient(std::int16_t a) {
  a = barrett_reduce(a);
  // The shift turns the sign into a mask, so q is added only to negative values and without a
  // branch: -1 becomes 3328, while 5 stays 5.
  return static_cast<std::uint16_t>(a + ((a >> 15) & kQ));
}

// ByteEncode10(Compress10(u)), 320 bytes per polynomial.
void poly_compress_u(std::uint8_t out[kPolyCompressedU], const Poly& p) {
  // Four 10-bit values fill five bytes, low bits first. The casts to one byte drop the high bits,
  // which the next byte picks up by a right shift.
  for (int i = 0; i < kN / 4; ++i) {
    std::uint16_t t[4];
    for (int k = 0; k < 4; ++k) t[k] = compress(canonical_coefficient(p.c[4 * i + k]), kDu);
    out[5 * i + 0] = static_cast<std::uint8_t>(t[0]);
    out[5 * i + 1] = static_cast<std::uint8_t>((t[0] >> 8) | (t[1] << 2));
    out[5 * i + 2] = static_cast<std::uint8_t>((t[1] >> 6) | (t[2] << 4));
    out[5 * i + 3] = static_cast<std::uint8_t>((t[2] >> 4) | (t[3] << 6));
    out[5 * i + 4] = static_cast<std::uint8_t>(t[3] >> 2);
  }
}

void poly_decompress_u(Poly& p, const std::uint8_t in[kPolyCompressedU]) {
  for (int i = 0; i < kN / 4; ++i) {
    const std::uint16_t b0 = in[5 * i], b1 = in[5 * i + 1], b2 = in[5 * i + 2], b3 = in[5 * i + 3],
                        b4 = in[5 * i + 4];
    // Reverses the packing of poly_compress_u(); the 0x3FF masks remove bits that belong to the
    // neighbouring value.
    const std::uint16_t t[4] = {
        static_cast<std::uint16_t>((b0 | (b1 << 8)) & 0x3FF),
        static_cast<std::uint16_t>(((b1 >> 2) | (b2 << 6)) & 0x3FF),
        static_cast<std::uint16_t>(((b2 >> 4) | (b3 << 4)) & 0x3FF),
        static_cast<std::uint16_t>(((b3 >> 6) | (b4 << 2)) & 0x3FF),
    };
    for (int k = 0; k < 4; ++k) p.c[4 * i + k] = static_cast<std::int16_t>(decompress(t[k], kDu));
  }
}

// ByteEncode4(Compress4(v)), 128 bytes.
void poly_compress_v(std::uint8_t out[kPolyCompressedV], const Poly& p) {
  for (int i = 0; i < kN / 2; ++i) {
    // Compression to 4 bits rounds and wraps: 1665 becomes 8, while 3328, which is -1 mod q,
    // becomes 0.
    const std::uint16_t t0 = compress(canonical_coefficient(p.c[2 * i]), kDv);
    const std::uint16_t t1 = compress(canonical_coefficient(p.c[2 * i + 1]), kDv);
    out[i] = static_cast<std::uint8_t>(t0 | (t1 << 4));
  }
}

void poly_decompress_v(Poly& p, const std::uint8_t in[kPolyCompressedV]) {
  for (int i = 0; i < kN / 2; ++i) {
    // The low nibble is the even coefficient, matching poly_compress_v(). The value 8 expands to
    // (8 * 3329 + 8) >> 4 = 1665.
    p.c[2 * i] = static_cast<std::int16_t>(decompress(in[i] & 0x0F, kDv));
    p.c[2 * i + 1] = static_cast<std::int16_t>(decompress(in[i] >> 4, kDv));
  }
}

// Decompress1(ByteDecode1(m)): bit b becomes b * 1665, branch-free.
void poly_from_message(Poly& p, const std::uint8_t m[32]) {
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < 8; ++k) {
      // The mask is 0 for a clear bit and all ones for a set one, so the secret message bits steer
      // no branch.
      const std::int16_t mask = static_cast<std::int16_t>(-static_cast<std::int16_t>((m[i] >> k) & 1));
      p.c[8 * i + k] = static_cast<std::int16_t>(mask & ((kQ + 1) / 2));
    }
  }
}

// ByteEncode1(Compress1(w)).
void poly_to_message(std::uint8_t m[32], const Poly& p) {
  for (int i = 0; i < 32; ++i) {
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) {
      // Rounds each coefficient to the nearer of 0 and q/2: 833 to 2496 gives 1, the rest 0. This
      // is what absorbs the noise left after decryption.
      byte |= static_cast<std::uint8_t>(compress(canonical_coefficient(p.c[8 * i + k]), 1) << k);
    }
    m[i] = byte;
  }
}

// ---- K-PKE (KeyGen, Encrypt, Decrypt) ---------------------------------------------

// K-PKE.KeyGen(d): writes ek_pke (1184 bytes) and dk_pke (1152 bytes).
void kpke_keygen(std::uint8_t ek[kEncapsulationKeyBytes], std::uint8_t dk[kPolyVecBytes], const std::uint8_t d[32]) {
  std::uint8_t rho_sigma[64];
  const std::uint8_t k_byte = kK;
  // One hash yields both seeds: the first half, rho, is published in ek, while the second, sigma,
  // drives the secret noise. The byte k binds them to this parameter set.
  hash_g(rho_sigma, {{d, 32}, {&k_byte, 1}});
  const std::uint8_t* rho = rho_sigma;
  const std::uint8_t* sigma = rho_sigma + 32;

  Matrix a;
  generate_matrix(a, rho, false);

  PolyVec s, e;
  // The counter runs on from s (0 to 2) to e (3 to 5). Restarting it would make e equal to s.
  std::uint8_t n = 0;
  for (int i = 0; i < kK; ++i) sample_noise(s[i], sigma, n++);
  for (int i = 0; i < kK; ++i) sample_noise(e[i], sigma, n++);
  for (int i = 0; i < kK; ++i) {
    // s is kept and stored in the NTT domain, so kpke_decrypt() can multiply with it directly.
    ntt(s[i]);
    poly_reduce(s[i]);
    ntt(e[i]);
  }

  PolyVec t;
  for (int i = 0; i < kK; ++i) {
    basemul_acc(t[i], a[i], s);  // carries R^-1
    poly_to_mont(t[i]);          // exact
    poly_add(t[i], e[i]);
    poly_reduce(t[i]);
  }

  polyvec_to_bytes(ek, t);
  std::memcpy(ek + kPolyVecBytes, rho, 32);
  polyvec_to_bytes(dk, s);

  // Wiped only now, because rho points into this buffer and is copied into ek above.
  OPENSSL_cleanse(rho_sigma, sizeof(rho_sigma));
  OPENSSL_cleanse(&s, sizeof(s));
  OPENSSL_cleanse(&e, sizeof(e));
}

// K-PKE.Encrypt(ek, m, r): ek must already have passed the modulus check (or be the
// trusted copy inside a decapsulation key).
void kpke_encrypt(std::uint8_t c[kCiphertextBytes], const std::uint8_t ek[kEncapsulationKeyBytes],
                  const std::uint8_t m[32], const std::uint8_t r[32]) {
  PolyVec t_hat;
  polyvec_from_bytes(t_hat, ek);
  const std::uint8_t* rho = ek + kPolyVecBytes;

  Matrix a_t;
  generate_matrix(a_t, rho, true);

  PolyVec y, e1;
  Poly e2;
  // Counters 0 to 2 go to y, 3 to 5 to e1 and 6 to e2, so no two noise polynomials under r
  // coincide. The order is part of the scheme: changing it changes the ciphertext.
  std::uint8_t n = 0;
  for (int i = 0; i < kK; ++i) sample_noise(y[i], r, n++);
  for (int i = 0; i < kK; ++i) sample_noise(e1[i], r, n++);
  sample_noise(e2, r, n++);

  for (int i = 0; i < kK; ++i) {
    ntt(y[i]);
    poly_reduce(y[i]);
  }

  PolyVec u;
  for (int i = 0; i < kK; ++i) {
    basemul_acc(u[i], a_t[i], y);
    // Returns to the normal domain before adding e1, which was never transformed. This step also
    // cancels the R^-1 left by basemul_acc().
    invntt_from_mont(u[i]);
    poly_add(u[i], e1[i]);
  }

  Poly v, mu;
  basemul_acc(v, t_hat, y);
  invntt_from_mont(v);
  poly_from_message(mu, m);
  poly_add(v, e2);
  // The message rides on v as 0 or 1665 per coefficient. No reduction is needed here, since
  // compression first maps each coefficient to [0, q).
  poly_add(v, mu);

  for (int i = 0; i < kK; ++i) poly_compress_u(c + i * kPolyCompressedU, u[i]);
  poly_compress_v(c + kK * kPolyCompressedU, v);

  OPENSSL_cleanse(&y, sizeof(y));
  OPENSSL_cleanse(&e1, sizeof(e1));
  OPENSSL_cleanse(&e2, sizeof(e2));
  OPENSSL_cleanse(&u, sizeof(u));
  OPENSSL_cleanse(&v, sizeof(v));
  OPENSSL_cleanse(&mu, sizeof(mu));
}

// K-PKE.Decrypt(dk_pke, c).
void kpke_decrypt(std::uint8_t m[32], const std::uint8_t dk[kPolyVecBytes], const std::uint8_t c[kCiphertextBytes]) {
  PolyVec u, s;
  Poly v, w;
  for (int i = 0; i < kK; ++i) {
    poly_decompress_u(u[i], c + i * kPolyCompressedU);
    // The stored s is already in the NTT domain, so only u needs transforming; v stays as it is
    // because the subtraction happens in the normal domain.
    ntt(u[i]);
    poly_reduce(u[i]);
  }
  poly_decompress_v(v, c + kK * kPolyCompressedU);
  polyvec_from_bytes(s, dk);

  basemul_acc(w, s, u);
  invntt_from_mont(w);
  // v - w leaves the encoded message plus small noise, since the large terms shared by both sides
  // cancel.
  poly_sub(v, w);
  poly_to_message(m, v);

  OPENSSL_cleanse(&s, sizeof(s));
  OPENSSL_cleanse(&v, sizeof(v));
  OPENSSL_cleanse(&w, sizeof(w));
}

// Keeps the compiler from turning a mask back into a branch.
inline std::uint8_t value_barrier(std::uint8_t x) {
#if defined(__GNUC__) || defined(__clang__)
  // The empty assembly claims to modify x, so the optimiser can no longer assume the value is only
  // 0 or 0xFF.
  __asm__("" : "+r"(x));
#endif
  return x;
}

}  // namespace

bool check_encapsulation_key(std::span<const std::uint8_t, kEncapsulationKeyBytes> ek) {
  // ByteEncode12(ByteDecode12(ek)) == ek  <=>  every raw 12-bit value is below q.
  // The key is public, so an early exit is fine.
  for (std::size_t i = 0; i < kPolyVecBytes; i += 3) {
    // Unpacks two 12-bit values from three bytes. The loop covers the 1152 vector bytes only; the
    // trailing seed rho may hold any value.
    const std::uint16_t a0 = static_cast<std::uint16_t>((ek[i] | (ek[i + 1] << 8)) & 0xFFF);
    const std::uint16_t a1 = static_cast<std::uint16_t>((ek[i + 1] >> 4) | (ek[i + 2] << 4));
    if (a0 >= kQ || a1 >= kQ) return false;
  }
  return true;
}

// Deterministic: the same seed gives the same pair. The seed's first half, d, creates the key
// material, and its second half, z, is only stored for implicit rejection.
KeyPair keygen_derand(std::span<const std::uint8_t, kKeygenSeedBytes> seed) {
  const std::uint8_t* d = seed.data();
  const std::uint8_t* z = seed.data() + 32;
  KeyPair kp;
  std::uint8_t* dk = kp.decapsulation_key.data();
  // dk = dk_pke || ek || H(ek) || z  (Algorithm 16)
  kpke_keygen(kp.encapsulation_key.data(), dk, d);
  // kpke_keygen() must have filled the encapsulation key by now, as it is copied here and hashed
  // next. The parts of dk start at bytes 0, 1152, 2336 and 2368.
  std::memcpy(dk + kPolyVecBytes, kp.encapsulation_key.data(), kEncapsulationKeyBytes);
  hash_h(dk + kPolyVecBytes + kEncapsulationKeyBytes, kp.encapsulation_key.data(), kEncapsulationKeyBytes);
  std::memcpy(dk + kPolyVecBytes + kEncapsulationKeyBytes + 32, z, 32);
  return kp;
}

KeyPair keygen() {
  quorvel::SecretArray<kKeygenSeedBytes> seed;
  system_random(seed.span());
  return keygen_derand(seed.span());
}

std::optional<Encapsulation> encapsulate_derand(std::span<const std::uint8_t, kEncapsulationKeyBytes> ek,
                                                std::span<const std::uint8_t, kEncapsMessageBytes> m) {
  // Comes before any hashing or encryption, as kpke_encrypt() relies on a checked key.
  if (!check_encapsulation_key(ek)) return std::nullopt;
  // (K, r) = G(m || H(ek))  (Algorithm 17)
  std::uint8_t h[32];
  hash_h(h, ek.data(), ek.size());
  quorvel::SecretArray<64> k_r;
  // Hashing H(ek) along with m ties the shared secret to this recipient's key. The first 32 bytes
  // become the secret, the last 32 the encryption randomness.
  hash_g(k_r.data(), {{m.data(), 32}, {h, 32}});
  Encapsulation out;
  kpke_encrypt(out.ciphertext.data(), ek.data(), m.data(), k_r.data() + 32);
  std::memcpy(out.shared_secret.data(), k_r.data(), 32);
  return out;
}

std::optional<Encapsulation> encapsulate(std::span<const std::uint8_t, kEncapsulationKeyBytes> ek) {
  quorvel::SecretArray<kEncapsMessageBytes> m;
  system_random(m.span());
  return encapsulate_derand(ek, m.span());
}

SharedSecret decapsulate(const DecapsulationKey& dk, std::span<const std::uint8_t, kCiphertextBytes> c) {
  const std::uint8_t* dk_pke = dk.data();
  const std::uint8_t* ek_pke = dk.data() + kPolyVecBytes;
  const std::uint8_t* h = ek_pke + kEncapsulationKeyBytes;
  const std::uint8_t* z = h + 32;

  // Algorithm 18
  quorvel::SecretArray<32> m_prime;
  kpke_decrypt(m_prime.data(), dk_pke, c.data());
  quorvel::SecretArray<64> k_r;  // K' || r'
  // Uses the hash stored in dk instead of computing it again, so it must match the embedded key
  // for encapsulation and decapsulation to agree.
  hash_g(k_r.data(), {{m_prime.data(), 32}, {h, 32}});
  SharedSecret k_bar;
  // Computed for every ciphertext, valid or not, so that the running time does not show which
  // secret is returned.
  hash_j(k_bar.data(), z, c.data(), c.size());

  Ciphertext c_prime;
  // An honest ciphertext is reproduced byte for byte from the recovered message and r'; a modified
  // one is not.
  kpke_encrypt(c_prime.data(), ek_pke, m_prime.data(), k_r.data() + 32);

  // K' when c == c', else K-bar; comparison and selection without a branch.
  const std::uint8_t differ = static_cast<std::uint8_t>(CRYPTO_memcmp(c.data(), c_prime.data(), kCiphertextBytes) != 0);
  const std::uint8_t mask = value_barrier(static_cast<std::uint8_t>(-differ));  // 0xFF when rejected
  SharedSecret out;
  for (std::size_t i = 0; i < kSharedSecretBytes; ++i) {
    // With mask 0 the XOR term vanishes and k_r remains. With 0xFF, k_r cancels out: 0x5A ^ (0x5A
    // ^ 0x3C) = 0x3C, the byte of k_bar.
    out[i] = static_cast<std::uint8_t>(k_r[i] ^ (mask & (k_r[i] ^ k_bar[i])));
  }
  // Unlike c, the re-encryption is not public when the two differ, since it depends on the
  // decrypted message.
  OPENSSL_cleanse(c_prime.data(), c_prime.size());
  return out;
}

// Recomputes the hash over the embedded encapsulation key at byte 1152 and compares it with the
// copy stored behind it at byte 2336.
bool check_decapsulation_key(const DecapsulationKey& dk) {
  std::uint8_t h[32];
  hash_h(h, dk.data() + kPolyVecBytes, kEncapsulationKeyBytes);
  return CRYPTO_memcmp(h, dk.data() + kPolyVecBytes + kEncapsulationKeyBytes, 32) == 0;
}

EncapsulationKey encapsulation_key_of(const DecapsulationKey& dk) {
  EncapsulationKey ek;
  std::memcpy(ek.data(), dk.data() + kPolyVecBytes, kEncapsulationKeyBytes);
  return ek;
}

}  // namespace kiv::mlkem768

// Polynomial arithmetic of ML-KEM (FIPS 203 sections 4.2.1 and 4.3): reductions, NTT,
// NTT-domain multiplication, compression and the 12-bit encoding. Nothing here branches
// on or indexes by coefficient values.
#include <cstdint>

#include "internal.hpp"

namespace kiv::mlkem768::detail {
namespace {

constexpr std::int32_t kR = 1 << 16;
static_assert((static_cast<std::int32_t>(kQInv) * kQ) % kR == 1 ||
                  (static_cast<std::int32_t>(kQInv) * kQ) % kR == 1 - kR,
              "kQInv must be the inverse of q modulo 2^16");

constexpr std::int64_t pow_mod(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  base %= kQ;
  while (exp > 0) {
    if (exp & 1) result = result * base % kQ;
    base = base * base % kQ;
    exp >>= 1;
  }
  return result;
}

constexpr int bitrev7(int i) {
  int r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
  return r;
}

// x * R mod q, centred in [-(q-1)/2, (q-1)/2].
constexpr std::int16_t to_mont_centred(std::int64_t x) {
  std::int64_t v = x * kR % kQ;
  if (v > kQ / 2) v -= kQ;
  return static_cast<std::int16_t>(v);
}

constexpr std::int64_t kZeta = 17;  // primitive 256th root of unity mod q

constexpr std::array<std::int16_t, 128> make_zetas() {
  std::array<std::int16_t, 128> t{};
  for (int i = 0; i < 128; ++i) t[i] = to_mont_centred(pow_mod(kZeta, bitrev7(i)));
  return t;
}

// gamma_i = zeta^(2 BitRev7(i) + 1), FIPS 203 Algorithm 11.
constexpr std::array<std::int16_t, 128> make_gammas() {
  std::array<std::int16_t, 128> t{};
  for (int i = 0; i < 128; ++i) t[i] = to_mont_centred(pow_mod(kZeta, 2 * bitrev7(i) + 1));
  return t;
}

constexpr std::array<std::int16_t, 128> kZetas = make_zetas();
constexpr std::array<std::int16_t, 128> kGammas = make_gammas();

// R^2 mod q: fqmul(x, kRSquared) = x * R.
constexpr std::int16_t kRSquared = static_cast<std::int16_t>(static_cast<std::int64_t>(kR) % kQ * (kR % kQ) % kQ);
// 128^-1 * R^2 mod q: the last step of the inverse NTT, leaving a factor R.
constexpr std::int16_t kInvNttFactor = static_cast<std::int16_t>(pow_mod(128, kQ - 2) * kRSquared % kQ);

static_assert(kRSquared == 1353);
static_assert(kInvNttFactor == 1441);
static_assert(pow_mod(kZeta, 128) == kQ - 1, "17 is a primitive 256th root of unity");

constexpr std::uint16_t compress_reference(std::uint16_t x, int d) {
  // round-half-up of 2^d x / q, as the exact rational: floor((2^(d+1) x + q) / (2q))
  const std::uint64_t num = (static_cast<std::uint64_t>(x) << (d + 1)) + kQ;
  return static_cast<std::uint16_t>((num / (2 * kQ)) & ((1u << d) - 1));
}

constexpr bool compress_matches_reference(int d) {
  for (std::uint16_t x = 0; x < kQ; ++x) {
    if (compress(x, d) != compress_reference(x, d)) return false;
  }
  return true;
}

static_assert(compress_matches_reference(1));
static_assert(compress_matches_reference(4));
static_assert(compress_matches_reference(10));
static_assert(compress_matches_reference(11));

// Maps a centred representative (|a| < q) to [0, q) without a branch.
inline std::int16_t to_unsigned_rep(std::int16_t a) {
  return static_cast<std::int16_t>(a + ((a >> 15) & kQ));
}

}  // namespace

const std::array<std::int16_t, 128>& zetas() { return kZetas; }

// FIPS 203 Algorithm 9. Input coefficients |x| < q; output |x| < 8q (reduce afterwards).
void ntt(Poly& p) {
  int k = 1;
  for (int len = 128; len >= 2; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int16_t zeta = kZetas[k++];
      for (int j = start; j < start + len; ++j) {
        const std::int16_t t = fqmul(zeta, p.c[j + len]);
        p.c[j + len] = static_cast<std::int16_t>(p.c[j] - t);
        p.c[j] = static_cast<std::int16_t>(p.c[j] + t);
      }
    }
  }
}

// FIPS 203 Algorithm 10, followed by the multiplication by 128^-1 * R^2 (Montgomery),
// so the result is NTT^-1(p) * R. Input |x| < q; output |x| < q.
void invntt_from_mont(Poly& p) {
  int k = 127;
  for (int len = 2; len <= 128; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int16_t zeta = kZetas[k--];
      for (int j = start; j < start + len; ++j) {
        const std::int16_t t = p.c[j];
        p.c[j] = barrett_reduce(static_cast<std::int16_t>(t + p.c[j + len]));
        p.c[j + len] = fqmul(zeta, static_cast<std::int16_t>(p.c[j + len] - t));
      }
    }
  }
  for (auto& c : p.c) c = fqmul(c, kInvNttFactor);
}

void poly_reduce(Poly& p) {
  for (auto& c : p.c) c = barrett_reduce(c);
}

void poly_to_mont(Poly& p) {
  for (auto& c : p.c) c = fqmul(c, kRSquared);
}

void poly_add(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<std::int16_t>(r.c[i] + a.c[i]);
}

void poly_sub(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<std::int16_t>(r.c[i] - a.c[i]);
}

// FIPS 203 MultiplyNTTs / BaseCaseMultiply, accumulated over the k entries of the vectors.
// Inputs |x| < q; output centred (reduced).
void basemul_acc(Poly& r, const PolyVec& a, const PolyVec& b) {
  for (int i = 0; i < kN / 2; ++i) {
    const std::int16_t gamma = kGammas[i];
    std::int32_t c0 = 0;
    std::int32_t c1 = 0;
    for (int v = 0; v < kK; ++v) {
      const std::int16_t a0 = a[v].c[2 * i], a1 = a[v].c[2 * i + 1];
      const std::int16_t b0 = b[v].c[2 * i], b1 = b[v].c[2 * i + 1];
      c0 += fqmul(a0, b0) + fqmul(fqmul(a1, b1), gamma);
      c1 += fqmul(a0, b1) + fqmul(a1, b0);
    }
    // |c0|, |c1| < 6q < 2^15
    r.c[2 * i] = barrett_reduce(static_cast<std::int16_t>(c0));
    r.c[2 * i + 1] = barrett_reduce(static_cast<std::int16_t>(c1));
  }
}

void poly_to_bytes(std::uint8_t out[kPolyBytes], const Poly& p) {
  for (int i = 0; i < kN / 2; ++i) {
    const std::uint16_t a0 = static_cast<std::uint16_t>(to_unsigned_rep(barrett_reduce(p.c[2 * i])));
    const std::uint16_t a1 = static_cast<std::uint16_t>(to_unsigned_rep(barrett_reduce(p.c[2 * i + 1])));
    out[3 * i + 0] = static_cast<std::uint8_t>(a0);
    out[3 * i + 1] = static_cast<std::uint8_t>((a0 >> 8) | (a1 << 4));
    out[3 * i + 2] = static_cast<std::uint8_t>(a1 >> 4);
  }
}

// ByteDecode12: 12-bit values reduced modulo q (one conditional subtraction, branch-free,
// since values are below 4096 < 2q).
void poly_from_bytes(Poly& p, const std::uint8_t in[kPolyBytes]) {
  for (int i = 0; i < kN / 2; ++i) {
    const std::uint16_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
    std::int16_t a0 = static_cast<std::int16_t>((b0 | (b1 << 8)) & 0xFFF);
    std::int16_t a1 = static_cast<std::int16_t>(((b1 >> 4) | (b2 << 4)) & 0xFFF);
    a0 = static_cast<std::int16_t>(a0 - kQ);
    a1 = static_cast<std::int16_t>(a1 - kQ);
    p.c[2 * i] = to_unsigned_rep(a0);
    p.c[2 * i + 1] = to_unsigned_rep(a1);
  }
}

}  // namespace kiv::mlkem768::detail

// Internals of the ML-KEM-768 module, exposed to its own tests only.
//
// Arithmetic: coefficients are int16_t representatives of Z_q, q = 3329. Products use
// Montgomery reduction with R = 2^16; Barrett reduction brings sums back to a centred
// representative. NTT and inverse NTT follow FIPS 203 (NTT, NTT^-1), with the
// powers of zeta = 17 stored in Montgomery form.
//
// Factor bookkeeping (so that results are exact):
//   ntt():              exact NTT (zetas carry R, Montgomery multiplication removes it)
//   basemul_acc():      result carries a factor R^-1 (one Montgomery multiplication)
//   invntt_from_mont(): exact inverse NTT times R, i.e. it cancels the R^-1 of basemul
//   to_mont():          multiplies by R (cancels R^-1 in key generation)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv::mlkem768::detail {

inline constexpr int kN = 256;
inline constexpr int kQ = 3329;
inline constexpr int kK = 3;
inline constexpr int kEta = 2;   // eta1 = eta2 = 2 for ML-KEM-768
inline constexpr int kDu = 10;
inline constexpr int kDv = 4;
inline constexpr std::size_t kPolyBytes = 384;               // ByteEncode12 of one polynomial
inline constexpr std::size_t kPolyVecBytes = kK * kPolyBytes;  // 1152
inline constexpr std::size_t kPolyCompressedU = 320;           // ByteEncode10
inline constexpr std::size_t kPolyCompressedV = 128;           // ByteEncode4

struct Poly {
  std::array<std::int16_t, kN> c;
};
using PolyVec = std::array<Poly, kK>;

inline constexpr std::int16_t kQInv = -3327;  // q^-1 mod 2^16, as a signed 16-bit value

// Montgomery: a * 2^-16 mod q, |result| < q for |a| < q * 2^15.
inline std::int16_t montgomery_reduce(std::int32_t a) {
  const std::int16_t t = static_cast<std::int16_t>(static_cast<std::int16_t>(a) * kQInv);
  return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * kQ) >> 16);
}

// Centred representative of a mod q, in [-(q-1)/2, (q-1)/2].
inline std::int16_t barrett_reduce(std::int16_t a) {
  constexpr std::int32_t v = ((1 << 26) + kQ / 2) / kQ;  // 20159
  const std::int16_t t = static_cast<std::int16_t>((v * a + (1 << 25)) >> 26);
  return static_cast<std::int16_t>(a - t * kQ);
}

// a * b * 2^-16 mod q.
inline std::int16_t fqmul(std::int16_t a, std::int16_t b) { return montgomery_reduce(static_cast<std::int32_t>(a) * b); }

// Compress_d / Decompress_d of FIPS 203 (4.7, 4.8) for x in [0, q), branch- and
// division-free: Compress_d(x) = round(2^d x / q) mod 2^d = floor((2^d x + (q-1)/2) / q)
// mod 2^d, the division being a multiplication by ceil(2^34 / q) and a shift, exact for
// numerators below 2^22 (checked exhaustively at compile time in poly.cpp).
inline constexpr std::uint64_t kDivMagic = ((std::uint64_t{1} << 34) + kQ - 1) / kQ;

constexpr std::uint16_t compress(std::uint16_t x, int d) {
  const std::uint64_t numerator = (static_cast<std::uint64_t>(x) << d) + (kQ - 1) / 2;
  return static_cast<std::uint16_t>(((numerator * kDivMagic) >> 34) & ((1u << d) - 1));
}

constexpr std::uint16_t decompress(std::uint16_t y, int d) {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(y) * kQ + (1u << (d - 1))) >> d);
}

void ntt(Poly& p);
void invntt_from_mont(Poly& p);
void poly_reduce(Poly& p);
void poly_to_mont(Poly& p);
void poly_add(Poly& r, const Poly& a);
void poly_sub(Poly& r, const Poly& a);  // r = r - a
// r = sum_i a[i] o b[i] (NTT-domain products, FIPS 203 MultiplyNTTs / BaseCaseMultiply),
// times R^-1.
void basemul_acc(Poly& r, const PolyVec& a, const PolyVec& b);

// ByteEncode12 / ByteDecode12 (FIPS 203 ByteEncode_d / ByteDecode_d, d = 12). Encoding expects
// coefficients in any representative; it maps them to [0, q) first.
void poly_to_bytes(std::uint8_t out[kPolyBytes], const Poly& p);
void poly_from_bytes(Poly& p, const std::uint8_t in[kPolyBytes]);  // raw 12-bit values

// The zeta table in Montgomery form (entry i is zeta^BitRev7(i) * R mod q, centred).
const std::array<std::int16_t, 128>& zetas();

}  // namespace kiv::mlkem768::detail

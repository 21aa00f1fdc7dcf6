// ML-KEM-768 self-consistency (FIPS 203): arithmetic against schoolbook definitions,
// round trips, the encapsulation-key check, implicit rejection, and known answers
// (digests of @noble/post-quantum outputs for fixed seeds, so this test needs no node).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "internal.hpp"
#include "kiv/mlkem/mlkem768.hpp"
#include "quorvel/codec.hpp"

namespace kiv::mlkem768 {
namespace {

using detail::kN;
using detail::kQ;
using detail::Poly;
using detail::PolyVec;

// Canonical residue in [0, q). The remainder in C++ takes the sign of the dividend, so q is added
// before the second reduction: -1 gives -1, then 3328. This lets signed representatives of the
// same residue compare equal.
int mod_q(int x) { return ((x % kQ) + kQ) % kQ; }

// Coefficients are uniform in [-bound, bound], both ends included. Callers pass a generator with a
// fixed seed, so a failing case comes back on the next run.
Poly random_poly(std::mt19937& rng, int bound) {
  std::uniform_int_distribution<int> dist(-bound, bound);
  Poly p;
  for (auto& c : p.c) c = static_cast<std::int16_t>(dist(rng));
  return p;
}

// SHAKE256 of a followed by b, squeezed to n bytes. The two updates hash the concatenation without
// building it, and the XOF form of the final call is needed because the caller chooses the output
// length.
std::vector<std::uint8_t> shake256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinalXOF(ctx, out.data(), n);
  EVP_MD_CTX_free(ctx);
  return out;
}

std::string sha3_256_hex(std::span<const std::uint8_t> data) {
  std::uint8_t out[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_sha3_256(), nullptr);
  return quorvel::codec::hex_encode(std::span<const std::uint8_t>(out, 32));
}

// Consecutive byte values from start, wrapping modulo 256: with start 200, element 56 is 0.
template <std::size_t N>
std::array<std::uint8_t, N> pattern(std::uint8_t start) {
  std::array<std::uint8_t, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<std::uint8_t>(start + i);
  return a;
}

// Barrett reduction is checked for every 16-bit input, including that the result is centred, at
// most 1664 in absolute value. Montgomery reduction has too wide an input range for that and is
// sampled.
TEST(MlKemArithmetic, MontgomeryAndBarrettReduceCorrectly) {
  for (int a = -32768; a < 32768; ++a) {
    const std::int16_t r = detail::barrett_reduce(static_cast<std::int16_t>(a));
    ASSERT_EQ(mod_q(r), mod_q(a));
    ASSERT_LE(std::abs(r), (kQ - 1) / 2);
  }
  std::mt19937 rng(1);
  // The open interval (-q * 2^15, q * 2^15), about 109 million either way, is the input range for
  // which the result is bounded by q.
  std::uniform_int_distribution<std::int32_t> dist(-kQ * (1 << 15) + 1, kQ * (1 << 15) - 1);
  for (int i = 0; i < 200000; ++i) {
    const std::int32_t a = dist(rng);
    const std::int16_t r = detail::montgomery_reduce(a);
    ASSERT_LT(std::abs(r), kQ);
    // Montgomery reduction yields a * 2^-16 mod q, so multiplying the result by 2^16 must give
    // back the residue of a.
    ASSERT_EQ(mod_q(static_cast<int>((static_cast<std::int64_t>(r) << 16) % kQ)), mod_q(a % kQ));
  }
}

// Runs through every x below q and every y below 2^d. For d = 1, x = 832 gives 0.4998 and
// compresses to 0, 833 gives 0.5005 and compresses to 1, and 2497 gives 1.5002, which rounds to 2
// and wraps to 0.
TEST(MlKemArithmetic, CompressionMatchesTheRoundingDefinition) {
  // FIPS 203 (4.7), (4.8): Compress_d(x) = round(2^d x / q) mod 2^d; Decompress_d(y) = round(q y / 2^d).
  for (int d : {1, 4, 10}) {
    for (int x = 0; x < kQ; ++x) {
      // Floating point is adequate here: q is odd, so the quotient is never exactly halfway
      // between integers, and its distance from a tie is at least 1/(2q), far above the rounding
      // error of a double.
      const double exact = static_cast<double>(x) * (1 << d) / kQ;
      const int expected = static_cast<int>(std::floor(exact + 0.5)) % (1 << d);
      ASSERT_EQ(detail::compress(static_cast<std::uint16_t>(x), d), expected) << "d=" << d << " x=" << x;
    }
    for (int y = 0; y < (1 << d); ++y) {
      // Ties do occur in this direction and round up: for d = 1, y = 1 the quotient is 1664.5 and
      // the result 1665.
      const int expected = static_cast<int>(std::floor(static_cast<double>(y) * kQ / (1 << d) + 0.5));
      ASSERT_EQ(detail::decompress(static_cast<std::uint16_t>(y), d), expected);
      ASSERT_EQ(detail::compress(detail::decompress(static_cast<std::uint16_t>(y), d), d), y);  // round trip
    }
  }
}

TEST(MlKemArithmetic, NttThenInverseGivesBackTheInputTimesR) {
  std::mt19937 rng(2);
  for (int round = 0; round < 50; ++round) {
    const Poly p = random_poly(rng, kQ - 1);
    Poly t = p;
    detail::ntt(t);
    // ntt can leave coefficients up to 8q, while invntt_from_mont expects them below q in absolute
    // value, so the reduction between them is required.
    detail::poly_reduce(t);
    detail::invntt_from_mont(t);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(mod_q(t.c[i]), mod_q(p.c[i] * 65536 % kQ));
  }
}

// Compares the transform-based product with direct multiplication modulo X^256 + 1. No factor R
// appears in the comparison: basemul_acc leaves a factor R^-1, which the R from invntt_from_mont
// cancels.
TEST(MlKemArithmetic, NttProductEqualsNegacyclicSchoolbookProduct) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    // Zero initialisation matters, since basemul_acc sums over all entries of the vectors and only
    // entry 0 is filled in.
    PolyVec a{}, b{};
    a[0] = random_poly(rng, kQ / 2);
    b[0] = random_poly(rng, kQ / 2);
    std::array<std::int64_t, kN> expected{};
    for (int i = 0; i < kN; ++i) {
      for (int j = 0; j < kN; ++j) {
        const std::int64_t prod = static_cast<std::int64_t>(a[0].c[i]) * b[0].c[j];
        if (i + j < kN) expected[i + j] += prod;
        else expected[i + j - kN] -= prod;  // X^256 = -1
      }
    }
    // Both operands must be transformed and brought below q before basemul_acc can take them.
    for (auto* v : {&a, &b}) {
      detail::ntt((*v)[0]);
      detail::poly_reduce((*v)[0]);
    }
    Poly c;
    detail::basemul_acc(c, a, b);
    detail::invntt_from_mont(c);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(mod_q(c.c[i]), mod_q(static_cast<int>(expected[i] % kQ))) << i;
  }
}

TEST(MlKemArithmetic, ZetaTableHoldsPowersOf17InBitReversedOrder) {
  // zetas()[1] = 17^64 * R mod q (BitRev7(1) = 64)
  std::int64_t z = 1;
  for (int i = 0; i < 64; ++i) z = z * 17 % kQ;
  EXPECT_EQ(mod_q(detail::zetas()[1]), mod_q(static_cast<int>(z * 65536 % kQ)));
}

TEST(MlKem768, SizesAreThoseOfFips203) {
  EXPECT_EQ(kEncapsulationKeyBytes, 1184u);
  EXPECT_EQ(kDecapsulationKeyBytes, 2400u);
  EXPECT_EQ(kCiphertextBytes, 1088u);
  EXPECT_EQ(kSharedSecretBytes, 32u);
}

TEST(MlKem768, RoundTripsAgreeOnTheSharedSecret) {
  for (int i = 0; i < 50; ++i) {
    const KeyPair kp = keygen();
    ASSERT_TRUE(check_encapsulation_key(kp.encapsulation_key));
    ASSERT_TRUE(check_decapsulation_key(kp.decapsulation_key));
    // The encapsulation key stored inside the decapsulation key must be the one that keygen
    // returned beside it.
    ASSERT_EQ(encapsulation_key_of(kp.decapsulation_key), kp.encapsulation_key);
    const auto enc = encapsulate(kp.encapsulation_key);
    ASSERT_TRUE(enc.has_value());
    const SharedSecret ss = decapsulate(kp.decapsulation_key, enc->ciphertext);
    ASSERT_EQ(0, std::memcmp(ss.data(), enc->shared_secret.data(), 32));
  }
}

TEST(MlKem768, DeterministicFormsAreDeterministic) {
  const auto seed = pattern<64>(7);
  const auto m = pattern<32>(99);
  const KeyPair a = keygen_derand(seed);
  const KeyPair b = keygen_derand(seed);
  EXPECT_EQ(a.encapsulation_key, b.encapsulation_key);
  EXPECT_EQ(0, std::memcmp(a.decapsulation_key.data(), b.decapsulation_key.data(), kDecapsulationKeyBytes));
  // dk = dk_pke || ek || H(ek) || z, with z the seed's second half
  EXPECT_EQ(0, std::memcmp(a.decapsulation_key.data() + 2368, seed.data() + 32, 32));
  const auto e1 = encapsulate_derand(a.encapsulation_key, m);
  const auto e2 = encapsulate_derand(a.encapsulation_key, m);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(e1->ciphertext, e2->ciphertext);
}

TEST(MlKem768, ImplicitRejectionYieldsJOfZAndTheCiphertext) {
  const KeyPair kp = keygen();
  const auto enc = encapsulate(kp.encapsulation_key);
  ASSERT_TRUE(enc);
  // z follows the 1152-byte PKE key, the 1184-byte encapsulation key and the 32-byte hash: 1152 +
  // 1184 + 32 = 2368.
  const std::span<const std::uint8_t> z(kp.decapsulation_key.data() + 2368, 32);
  // Positions 0, 500 and 959 lie in the first ciphertext part, 960 and 1087 are the first and last
  // bytes of the second. A comparison that skipped either part or stopped short would accept one
  // of these changes.
  for (std::size_t pos : {std::size_t{0}, std::size_t{500}, std::size_t{959}, std::size_t{960}, std::size_t{1087}}) {
    Ciphertext bad = enc->ciphertext;
    bad[pos] ^= 0x01;
    const SharedSecret rejected = decapsulate(kp.decapsulation_key, bad);
    const auto expected = shake256(z, bad, 32);  // K-bar = J(z || c)
    EXPECT_EQ(0, std::memcmp(rejected.data(), expected.data(), 32)) << "byte " << pos;
    EXPECT_NE(0, std::memcmp(rejected.data(), enc->shared_secret.data(), 32));
  }
}

TEST(MlKem768, EncapsulationKeyModulusCheck) {
  const KeyPair kp = keygen();
  // 3329 is the smallest value that must be refused and 4095 the largest that 12 bits can hold.
  // Coefficients 0 and 1 cover both packing positions, and 767 is the last of 3 * 256.
  for (const std::uint16_t bad : {std::uint16_t{3329}, std::uint16_t{4095}}) {
    for (std::size_t coefficient : {std::size_t{0}, std::size_t{1}, std::size_t{767}}) {
      EncapsulationKey ek = kp.encapsulation_key;
      // Two coefficients share three bytes, so this is the start of the group. Coefficient 767
      // gives 383 * 3 = 1149 and, being odd, occupies bytes 1150 and 1151, the last before the
      // seed.
      const std::size_t byte = coefficient / 2 * 3;
      if (coefficient % 2 == 0) {
        // For 3329 (0xD01) the even position stores 0x01 and then 0xD in the low nibble of the
        // next byte; the mask keeps the neighbouring coefficient's nibble.
        ek[byte] = static_cast<std::uint8_t>(bad & 0xFF);
        ek[byte + 1] = static_cast<std::uint8_t>((ek[byte + 1] & 0xF0) | (bad >> 8));
      } else {
        // In the odd position the low nibble of the value goes into the high half of the shared
        // byte, and the upper 8 bits, 0xD0 for 3329, fill the third byte.
        ek[byte + 1] = static_cast<std::uint8_t>((ek[byte + 1] & 0x0F) | ((bad & 0x0F) << 4));
        ek[byte + 2] = static_cast<std::uint8_t>(bad >> 4);
      }
      EXPECT_FALSE(check_encapsulation_key(ek)) << coefficient;
      EXPECT_FALSE(encapsulate(ek).has_value());
    }
  }
  // The largest valid coefficient, 3328, passes; the seed part (last 32 bytes) is not checked.
  EncapsulationKey ek = kp.encapsulation_key;
  ek[0] = 0x00;
  ek[1] = static_cast<std::uint8_t>((ek[1] & 0xF0) | 0x0D);  // 0xD00 = 3328
  ek[1183] = 0xFF;
  EXPECT_TRUE(check_encapsulation_key(ek));
  EXPECT_TRUE(encapsulate(ek).has_value());
}

TEST(MlKem768, DecapsulationKeyHashCheck) {
  KeyPair kp = keygen();
  EXPECT_TRUE(check_decapsulation_key(kp.decapsulation_key));
  // The encapsulation key starts at byte 1152 of the decapsulation key, so this changes its
  // eleventh byte and leaves the stored hash alone.
  kp.decapsulation_key[1152 + 10] ^= 1;  // the embedded ek no longer matches H(ek)
  EXPECT_FALSE(check_decapsulation_key(kp.decapsulation_key));
}

// Known answers: SHA3-256 digests of ek, dk, ciphertext and shared secret that
// @noble/post-quantum produced for seed = bytes(seed_start..), m = bytes(m_start..)
// (each byte the previous plus one). Regenerate with mlkem768_oracle_test's
// PrintKnownAnswers (disabled) if the vectors ever need to change.
struct KnownAnswer {
  // First byte of the 64-byte seed pattern; the test rebuilds the whole seed from it.
  std::uint8_t seed_start;
  std::uint8_t m_start;
  // This and the next three fields are hex digests compared as text, so they must use the same
  // letter case as hex_encode.
  const char* ek;
  const char* dk;
  const char* ct;
  const char* ss;
};

#include "mlkem768_known_answers.inc"

// Each digest has its own EXPECT, so one run shows which of the four outputs differ; only the
// encapsulation result is asserted, because it is dereferenced afterwards.
TEST(MlKem768, KnownAnswersFromTheNobleImplementation) {
  for (const KnownAnswer& ka : kKnownAnswers) {
    const auto seed = pattern<64>(ka.seed_start);
    const auto m = pattern<32>(ka.m_start);
    const KeyPair kp = keygen_derand(seed);
    EXPECT_EQ(sha3_256_hex(kp.encapsulation_key), ka.ek);
    EXPECT_EQ(sha3_256_hex(std::span<const std::uint8_t>(kp.decapsulation_key.data(), kDecapsulationKeyBytes)), ka.dk);
    const auto enc = encapsulate_derand(kp.encapsulation_key, m);
    ASSERT_TRUE(enc);
    EXPECT_EQ(sha3_256_hex(enc->ciphertext), ka.ct);
    EXPECT_EQ(sha3_256_hex(std::span<const std::uint8_t>(enc->shared_secret.data(), 32)), ka.ss);
  }
}

}  // namespace
}  // namespace kiv::mlkem768

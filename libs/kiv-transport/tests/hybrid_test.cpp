// Hybrid key encapsulation: sizes, round trips, error texts, low-order X25519 keys.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiv/transport/hybrid.hpp"
#include "quorvel/codec.hpp"

namespace kiv::transport {
namespace {

// The result of hex_decode is dereferenced unchecked, so each literal must be valid hex with an
// even number of digits. Spans made from the returned vector only point into it.
std::vector<std::uint8_t> hex(const char* text) { return *quorvel::codec::hex_decode(text); }

// Points of small order on Curve25519 (RFC 7748 section 7 and the usual test lists).
const char* const kLowOrderPoints[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",  // 0
    "0100000000000000000000000000000000000000000000000000000000000000",  // 1
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
};

// The length error takes the expected size first and the received size second. The X25519 error
// appends its detail after a colon and ends at "error" when none is given.
TEST(TransportError, DisplayTexts) {
  EXPECT_EQ(TransportError::mlkem("invalid encapsulation key").display(), "ml-kem error: invalid encapsulation key");
  EXPECT_EQ(TransportError::invalid_share_length(1120, 1119).display(), "invalid share length: expected 1120, got 1119");
  EXPECT_EQ(TransportError::x25519().display(), "x25519 error");
  EXPECT_EQ(TransportError::x25519(kX25519LowOrderDetail).display(),
            "x25519 error: all-zero shared secret (low-order public key)");
  EXPECT_EQ(display_transport_error(TransportError::invalid_share_length(1184, 0)),
            "invalid share length: expected 1184, got 0");
}

// The share is 1216 bytes: the 1184-byte ML-KEM-768 key, then the 32-byte X25519 key at offset
// 1184. Swapped halves would have the same size, so both are compared byte by byte.
TEST(HybridKeypair, ShareIsEncapsulationKeyThenX25519Public) {
  const HybridKeypair pair = generate_hybrid_keypair();
  EXPECT_EQ(pair.public_share().size(), 1216u);
  const auto ek = mlkem768::encapsulation_key_of(pair.mlkem_decapsulation_key());
  EXPECT_EQ(0, std::memcmp(pair.public_share().data(), ek.data(), 1184));
  const auto x = pair.x25519_public();
  EXPECT_EQ(0, std::memcmp(pair.public_share().data() + 1184, x.data(), 32));
  EXPECT_NE(generate_hybrid_keypair().public_share(), pair.public_share());
}

// Key generation runs twice from the same seed instead of reusing one result, so keygen_derand is
// held to the same rule as from_parts.
TEST(HybridKeypair, FromPartsIsDeterministic) {
  std::array<std::uint8_t, 64> seed{};
  seed[0] = 9;
  X25519Secret secret;
  secret[0] = 42;
  const HybridKeypair a = HybridKeypair::from_parts(mlkem768::keygen_derand(seed), secret);
  const HybridKeypair b = HybridKeypair::from_parts(mlkem768::keygen_derand(seed), secret);
  EXPECT_EQ(a.public_share(), b.public_share());
  EXPECT_EQ(a.x25519_public(), x25519_public_from_secret(secret));
}

TEST(Hybrid, EncapsulateToShareAndDecapsulateAgree) {
  const HybridKeypair pair = generate_hybrid_keypair();
  for (int i = 0; i < 10; ++i) {
    auto enc = hybrid_encapsulate_to_share(pair.public_share());
    ASSERT_TRUE(enc) << enc.error().display();
    auto secret = hybrid_decapsulate(pair, enc->server_share);
    ASSERT_TRUE(secret) << secret.error().display();
    EXPECT_EQ(0, std::memcmp(secret->data(), enc->secret.data(), 64));
  }
}

// ML-KEM rejects implicitly: a ciphertext made for another key yields a pseudorandom secret, not
// an error, and the X25519 half just gives another value. Code that uses the result must not read
// success as proof that both sides share a secret.
TEST(Hybrid, AShareForAnotherPairDecapsulatesToADifferentSecretWithoutError) {
  const HybridKeypair ours = generate_hybrid_keypair();
  const HybridKeypair other = generate_hybrid_keypair();
  auto enc = hybrid_encapsulate_to_share(other.public_share());
  ASSERT_TRUE(enc);
  auto secret = hybrid_decapsulate(ours, enc->server_share);
  ASSERT_TRUE(secret);
  EXPECT_NE(0, std::memcmp(secret->data(), enc->secret.data(), 64));
}

TEST(Hybrid, ServerShareLengthIsChecked) {
  const HybridKeypair pair = generate_hybrid_keypair();
  // A server share is 1088 bytes of ML-KEM ciphertext plus 32 of X25519, 1120 in total. The
  // lengths tried are empty, one short, one long, and 1216, the size of a client share.
  for (std::size_t len : {std::size_t{0}, std::size_t{1119}, std::size_t{1121}, std::size_t{1216}}) {
    const std::vector<std::uint8_t> share(len, 7);
    auto parsed = parse_hybrid_ciphertext(share);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().display(), "invalid share length: expected 1120, got " + std::to_string(len));
    auto secret = hybrid_decapsulate(pair, share);
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().kind, TransportError::Kind::InvalidShareLength);
  }
  // Parsing judges the length, not the content: 1120 bytes of value 7 are accepted.
  EXPECT_TRUE(parse_hybrid_ciphertext(std::vector<std::uint8_t>(1120, 7)));
}

TEST(Hybrid, CombineIsPlainConcatenationOfTheFirst32BytesOfEach) {
  // The first input is 40 bytes long to show the cut: its bytes 32 to 39 must be dropped, so
  // position 32 of the result holds 100, the first byte of the second input.
  std::vector<std::uint8_t> a(40), b(32);
  for (int i = 0; i < 40; ++i) a[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(100 + i);
  const HybridSecret s = combine_shared_secrets(a, b);
  EXPECT_EQ(0, std::memcmp(s.data(), a.data(), 32));
  EXPECT_EQ(0, std::memcmp(s.data() + 32, b.data(), 32));
}

TEST(Hybrid, MlKemEncapsulationKeyParsing) {
  const HybridKeypair pair = generate_hybrid_keypair();
  const std::span<const std::uint8_t> ek(pair.public_share().data(), 1184);
  EXPECT_TRUE(parse_mlkem_encapsulation_key(ek));
  auto short_key = parse_mlkem_encapsulation_key(ek.first(1183));
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().display(), "invalid share length: expected 1184, got 1183");
  std::vector<std::uint8_t> bad(ek.begin(), ek.end());
  // The first 12-bit coefficient takes its low eight bits from byte 0 and its high four from the
  // low half of byte 1, here 0xFFF. That is not below the modulus 3329, so the key is refused
  // although its length is right.
  bad[0] = 0xFF;
  bad[1] |= 0x0F;  // coefficient 4095
  auto refused = parse_mlkem_encapsulation_key(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "ml-kem error: invalid encapsulation key");
}

TEST(X25519, Rfc7748Section6_1Vector) {
  const auto alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob_pub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  X25519Secret secret{std::span<const std::uint8_t, 32>(alice.data(), 32)};
  EXPECT_EQ(quorvel::codec::hex_encode(x25519_public_from_secret(secret)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  auto shared = x25519_agree(secret, std::span<const std::uint8_t, 32>(bob_pub.data(), 32));
  ASSERT_TRUE(shared);
  EXPECT_EQ(quorvel::codec::hex_encode(shared->span()),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

// X25519 clamps its scalars to multiples of 8, which sends each of these points to the all-zero
// output whatever the secret is. A random secret therefore gives a repeatable test.
TEST(X25519, LowOrderPeerKeysAreRefused) {
  const X25519Secret secret = generate_x25519_secret();
  for (const char* point : kLowOrderPoints) {
    const auto peer = hex(point);
    auto shared = x25519_agree(secret, std::span<const std::uint8_t, 32>(peer.data(), 32));
    ASSERT_FALSE(shared) << point;
    EXPECT_EQ(shared.error().display(), "x25519 error: all-zero shared secret (low-order public key)");
  }
}

// A key object reuses its peer key between agreements: each agreement must use its own
// peer, also after a refused one, and match the agreement from the raw secret.
TEST(X25519, OneKeyAgreesWithPeersInTurn) {
  const X25519Secret secret = generate_x25519_secret();
  const X25519PrivateKey key = X25519PrivateKey::from_secret(secret);
  const auto low_order = hex(kLowOrderPoints[0]);
  const std::span<const std::uint8_t, 32> low(low_order.data(), 32);
  for (int round = 0; round < 4; ++round) {
    const X25519Public peer = x25519_public_from_secret(generate_x25519_secret());
    auto shared = key.agree(peer);
    auto expected = x25519_agree(secret, peer);
    ASSERT_TRUE(shared && expected) << round;
    EXPECT_EQ(quorvel::codec::hex_encode(shared->span()), quorvel::codec::hex_encode(expected->span())) << round;
    // Refusing the low-order peer at the end of a round makes it the latest peer the key has seen
    // when the next round starts, where any leftover would spoil the comparison.
    EXPECT_FALSE(key.agree(low)) << round;
  }
}

TEST(Hybrid, ALowOrderX25519ValueInAServerShareIsRefused) {
  const HybridKeypair pair = generate_hybrid_keypair();
  auto enc = hybrid_encapsulate_to_share(pair.public_share());
  ASSERT_TRUE(enc);
  auto share = enc->server_share;
  // The X25519 value starts at offset 1088, after the ML-KEM ciphertext. The ciphertext is left
  // intact, so the refusal has to come from the X25519 half.
  std::memset(share.data() + 1088, 0, 32);
  auto secret = hybrid_decapsulate(pair, share);
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().display(), "x25519 error: all-zero shared secret (low-order public key)");
}

TEST(Hybrid, ALowOrderX25519KeyInAClientShareIsRefused) {
  const HybridKeypair pair = generate_hybrid_keypair();
  auto share = pair.public_share();
  // In a client share the X25519 key starts at 1184, because the encapsulation key is longer than
  // the ciphertext of a server share.
  std::memset(share.data() + 1184, 0, 32);
  auto enc = hybrid_encapsulate_to_share(share);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().kind, TransportError::Kind::X25519);
}

}  // namespace
}  // namespace kiv::transport

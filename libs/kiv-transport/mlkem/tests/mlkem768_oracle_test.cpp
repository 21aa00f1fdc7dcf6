// ML-KEM-768 against @noble/post-quantum (tools/kiv-oracle): byte-for-byte agreement of
// deterministic key generation (64-byte seed) and encapsulation (32-byte message), and
// decapsulation of each other's ciphertexts, including implicit rejection.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "kiv/mlkem/mlkem768.hpp"
#include "kiv/mlkem/system_random.hpp"
#include "oracle_client.hpp"
#include "quorvel/codec.hpp"

namespace kiv::mlkem768 {
namespace {

using kiv::testing::Oracle;
using quorvel::codec::base64url_decode;
using quorvel::codec::base64url_encode;

std::string b64(std::span<const std::uint8_t> data) { return base64url_encode(data); }

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
  std::array<std::uint8_t, N> a{};
  kiv::system_random(a);
  return a;
}

// Decodes a base64url JSON string into an array of exactly N bytes. It throws on undecodable text
// or a wrong length, because a function returning a value cannot use the ASSERT macros; GoogleTest
// reports the exception as a failure of the running test. The length check is also what keeps the
// memcpy within both buffers.
template <std::size_t N>
std::array<std::uint8_t, N> decode_fixed(const nlohmann::json& text) {
  const auto bytes = base64url_decode(text.get<std::string>());
  if (!bytes || bytes->size() != N) throw std::runtime_error("bad oracle value");
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

constexpr int kRounds = 40;

// Gives both implementations the same seed and message. The inputs differ on every run, but the
// derand forms draw no randomness of their own, so the outputs must be equal and not merely
// compatible. Values are compared in their base64url form, as the oracle sends them.
TEST(MlKem768Oracle, KeygenAndEncapsulationAgreeByteForByte) {
  Oracle& oracle = Oracle::instance();
  for (int round = 0; round < kRounds; ++round) {
    const auto seed = random_array<64>();
    const auto m = random_array<32>();
    const KeyPair ours = keygen_derand(seed);
    const auto theirs = oracle.call("mlkem768.keygen", {{"seed", b64(seed)}});
    ASSERT_EQ(b64(ours.encapsulation_key), theirs.at("encapsulation_key")) << "round " << round;
    ASSERT_EQ(b64(std::span<const std::uint8_t>(ours.decapsulation_key.data(), kDecapsulationKeyBytes)),
              theirs.at("decapsulation_key"));

    // The result is empty when the key is refused, so it is asserted before being dereferenced.
    const auto enc = encapsulate_derand(ours.encapsulation_key, m);
    ASSERT_TRUE(enc);
    const auto their_enc =
        oracle.call("mlkem768.encapsulate", {{"encapsulation_key", b64(ours.encapsulation_key)}, {"message", b64(m)}});
    ASSERT_EQ(b64(enc->ciphertext), their_enc.at("ciphertext"));
    ASSERT_EQ(b64(std::span<const std::uint8_t>(enc->shared_secret.data(), 32)), their_enc.at("shared_secret"));
  }
}

// Crosses the two implementations in both directions with fresh keys, so an error that one side
// makes consistently in both encapsulation and decapsulation would still show up as differing
// secrets.
TEST(MlKem768Oracle, EachSideDecapsulatesTheOthersCiphertexts) {
  Oracle& oracle = Oracle::instance();
  for (int round = 0; round < kRounds / 2; ++round) {
    // Their key pair, our encapsulation, their decapsulation.
    const auto their_keys = oracle.call("mlkem768.keygen", {{"seed", b64(random_array<64>())}});
    const auto their_ek = decode_fixed<kEncapsulationKeyBytes>(their_keys.at("encapsulation_key"));
    const auto ours = encapsulate(their_ek);
    ASSERT_TRUE(ours);
    const auto their_ss = oracle.call(
        "mlkem768.decapsulate",
        {{"decapsulation_key", their_keys.at("decapsulation_key")}, {"ciphertext", b64(ours->ciphertext)}});
    ASSERT_EQ(their_ss.at("shared_secret"), b64(std::span<const std::uint8_t>(ours->shared_secret.data(), 32)));

    // Our key pair, their encapsulation (random message on their side), our decapsulation.
    const KeyPair kp = keygen();
    const auto their_enc = oracle.call("mlkem768.encapsulate", {{"encapsulation_key", b64(kp.encapsulation_key)}});
    const auto ct = decode_fixed<kCiphertextBytes>(their_enc.at("ciphertext"));
    const SharedSecret ss = decapsulate(kp.decapsulation_key, ct);
    ASSERT_EQ(b64(std::span<const std::uint8_t>(ss.data(), 32)), their_enc.at("shared_secret"));

    // Implicit rejection agrees too: a tampered ciphertext gives the same J(z || c) on both sides.
    auto bad = ct;
    // Flips the top bit of one byte, moving 53 bytes further each round. Rounds 0 to 18 reach
    // bytes 0 to 954, in the first ciphertext part (960 bytes), and round 19 reaches byte 1007, in
    // the second part.
    bad[round * 53 % kCiphertextBytes] ^= 0x80;
    // Decapsulation reports no error for the altered ciphertext; it returns a different secret,
    // which is why the two secrets are compared here instead of a status.
    const SharedSecret rejected = decapsulate(kp.decapsulation_key, bad);
    const auto their_rejected = oracle.call(
        "mlkem768.decapsulate",
        {{"decapsulation_key", b64(std::span<const std::uint8_t>(kp.decapsulation_key.data(), kDecapsulationKeyBytes))},
         {"ciphertext", b64(bad)}});
    ASSERT_EQ(b64(std::span<const std::uint8_t>(rejected.data(), 32)), their_rejected.at("shared_secret"));
  }
}

TEST(MlKem768Oracle, BothSidesRefuseAKeyFailingTheModulusCheck) {
  const KeyPair kp = keygen();
  EncapsulationKey ek = kp.encapsulation_key;
  // A coefficient takes 12 bits, low byte first: ek[0] holds its low 8 bits and the low nibble of
  // ek[1] its top 4. The OR leaves the high nibble, part of the second coefficient, unchanged.
  ek[0] = 0xFF;
  ek[1] = static_cast<std::uint8_t>(ek[1] | 0x0F);  // first coefficient 4095
  EXPECT_FALSE(encapsulate(ek).has_value());
  // The oracle client signals the other side's refusal by throwing, whereas encapsulate returns an
  // empty result.
  EXPECT_THROW(Oracle::instance().call("mlkem768.encapsulate", {{"encapsulation_key", b64(ek)}}), std::runtime_error);
}

}  // namespace
}  // namespace kiv::mlkem768

// Request sealing: round trips through the engine side, the e2e object,
// key decoding errors, the HKDF info string, and tampering.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto.hpp"
#include "kiv/e2e/engine_side.hpp"
#include "kiv/e2e/seal.hpp"
#include "kiv/envelope/signing.hpp"
#include "test_util.hpp"

namespace kiv::e2e {
namespace {

using envelope::Json;
using test::base_envelope;
using test::chat_payload;

// Seals a valid payload to the given identity, so the identity is the one possible cause of the
// error text returned. An unexpected success is recorded and gives an empty string.
std::string seal_error(const EngineIdentity& identity) {
  envelope::Envelope e = base_envelope();
  auto r = encrypt_request_e2e(e, identity, chat_payload(), std::nullopt);
  EXPECT_FALSE(r);
  return r ? std::string() : r.error().display();
}

// Returns the member names in iteration order, which for this Json type is insertion order.
// Comparing the vector therefore checks the order of the e2e members as well as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// The engine keys are generated once and shared, so tests copy the identity before spoiling it.
// The second argument is a deliberately odd kex name, which lets a test show that sealing writes
// its own constant instead.
class SealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new EngineKeys(make_engine_keys("engine-alpha", "anything")); }
  static void TearDownTestSuite() { delete engine_; }
  static EngineKeys* engine_;
};
EngineKeys* SealTest::engine_ = nullptr;

// Follows one request through encrypt_request_e2e() and open_request(), and checks that the
// envelope names the engine, has dropped the payload and carries the payload's hash.
TEST_F(SealTest, SealedRequestOpensOnTheEngineSide) {
  envelope::Envelope e = base_envelope();
  const Json payload = chat_payload();
  ASSERT_TRUE(encrypt_request_e2e(e, engine_->identity, payload, std::nullopt));
  EXPECT_EQ(e.enc, "e2e-hybrid-pq");
  EXPECT_EQ(e.engine_id, "engine-alpha");
  EXPECT_FALSE(e.payload);
  EXPECT_EQ(e.payload_hash, *envelope::compute_payload_hash(payload));
  // Counts encoded characters, not bytes: a 12-byte iv gives 16 base64url characters.
  EXPECT_EQ(e.iv->size(), 16u);
  auto plaintext = open_request(e, *engine_);
  ASSERT_TRUE(plaintext) << plaintext.error().display();
  EXPECT_EQ(std::string(plaintext->begin(), plaintext->end()), payload.dump());
  // The payload's own member order, not the canonical one, is what is sealed.
  EXPECT_EQ(std::string(plaintext->begin(), plaintext->end()).substr(0, 14), R"({"model":"m-1")");
}

// The hash depends on the payload alone, so it repeats. The iv, the ephemeral X25519 key and the
// ML-KEM encapsulation are drawn anew for each call, which keeps two sealings of one payload from
// sharing a key.
TEST_F(SealTest, SealingTwiceGivesTheSameHashButFreshEverythingElse) {
  envelope::Envelope a = base_envelope(), b = base_envelope();
  ASSERT_TRUE(encrypt_request_e2e(a, engine_->identity, chat_payload(), std::nullopt));
  ASSERT_TRUE(encrypt_request_e2e(b, engine_->identity, chat_payload(), std::nullopt));
  EXPECT_EQ(a.payload_hash, b.payload_hash);
  EXPECT_NE(a.iv, b.iv);
  EXPECT_NE(a.ciphertext, b.ciphertext);
  EXPECT_NE((*a.e2e)["client_x25519"], (*b.e2e)["client_x25519"]);
  EXPECT_NE((*a.e2e)["mlkem_ciphertext"], (*b.e2e)["mlkem_ciphertext"]);
}

TEST_F(SealTest, E2eObjectKeysAndValues) {
  envelope::Envelope e = base_envelope();
  ASSERT_TRUE(encrypt_request_e2e(e, engine_->identity, chat_payload(), std::nullopt));
  // client_share is missing from this list because std::nullopt was passed; the second half of the
  // test shows that it goes in directly after kex.
  EXPECT_EQ(keys_of(*e.e2e), (std::vector<std::string>{"kex", "mlkem_ciphertext", "client_x25519", "content_alg",
                                                       "engine_mlkem_encap", "engine_x25519"}));
  EXPECT_EQ((*e.e2e)["kex"], "X25519MLKEM768");  // whatever the identity's kex says
  EXPECT_EQ((*e.e2e)["content_alg"], "chacha20poly1305");
  EXPECT_EQ((*e.e2e)["engine_mlkem_encap"], engine_->identity.mlkem_encapsulation_key);
  EXPECT_EQ((*e.e2e)["engine_x25519"], engine_->identity.x25519_public);
  // Together with the 32 bytes of client_x25519 this makes 1120 bytes, the same size as the share
  // on the reply side.
  EXPECT_EQ(test::decoded_size((*e.e2e)["mlkem_ciphertext"]), 1088u);
  EXPECT_EQ(test::decoded_size((*e.e2e)["client_x25519"]), 32u);

  auto session = make_client_share();
  ASSERT_TRUE(session);
  envelope::Envelope with_share = base_envelope();
  ASSERT_TRUE(encrypt_request_e2e(with_share, engine_->identity, chat_payload(), session->client_share()));
  EXPECT_EQ(keys_of(*with_share.e2e), (std::vector<std::string>{"kex", "client_share", "mlkem_ciphertext",
                                                                "client_x25519", "content_alg", "engine_mlkem_encap",
                                                                "engine_x25519"}));
  // 1216 bytes, that is a 1184-byte ML-KEM key plus a 32-byte X25519 key, encode to 1622
  // characters: 405 groups of three give 1620, and the last byte takes two.
  EXPECT_EQ((*with_share.e2e)["client_share"].get<std::string>().size(), 1622u);
}

// The cipher adds a 16-byte tag and no padding, so the sealed length reveals the exact length of
// dump().
TEST_F(SealTest, CiphertextIs16BytesLongerThanTheCompactPayload) {
  for (const char* text : {"null", "{}", R"({"a":[1,2,3],"b":"x"})"}) {
    envelope::Envelope e = base_envelope();
    const Json payload = *envelope::parse_json(text);
    ASSERT_TRUE(encrypt_request_e2e(e, engine_->identity, payload, std::nullopt));
    EXPECT_EQ(test::decoded_size(*e.ciphertext), payload.dump().size() + 16) << text;
  }
  envelope::Envelope e = base_envelope();
  ASSERT_TRUE(encrypt_request_e2e(e, engine_->identity, Json(), std::nullopt));
  // A default-constructed Json is null and is sealed as the four characters "null", hence 4 + 16.
  EXPECT_EQ(test::decoded_size(*e.ciphertext), 20u);
}

// Starts from an envelope full of earlier values to show which ones sealing owns. payload is
// removed, and e2e and engine_id are replaced as a whole, while aad, meta, kid and nonce survive.
TEST_F(SealTest, BaseEnvelopeFieldsAreReplacedOrKept) {
  envelope::Envelope e = base_envelope();
  e.payload = Json::object({{"old", true}});
  e.e2e = Json::object({{"other", 1}});
  e.engine_id = "stale";
  e.aad = Json::object({{"a", 1}});
  e.meta = Json::object({{"m", 2}});
  e.sig = "previous-sig";
  ASSERT_TRUE(encrypt_request_e2e(e, engine_->identity, chat_payload(), std::nullopt));
  EXPECT_FALSE(e.payload);
  EXPECT_FALSE(e.e2e->contains("other"));
  EXPECT_EQ(e.engine_id, "engine-alpha");
  EXPECT_EQ(e.aad, Json::object({{"a", 1}}));
  EXPECT_EQ(e.meta, Json::object({{"m", 2}}));
  // Sealing leaves an old signature in place, so the caller has to sign again afterwards for sig
  // to match the new content.
  EXPECT_EQ(e.sig, "previous-sig");
  EXPECT_EQ(e.kid, "client-key-1");
  EXPECT_EQ(e.nonce, base_envelope().nonce);
}

// Each case starts again from the good identity and spoils one key, except where noted, and the
// exact text shows which check caught it: decoding, length, key validation or key agreement.
TEST_F(SealTest, EngineKeyErrors) {
  EngineIdentity id = engine_->identity;
  // Padding is not accepted, so a single added = is enough to make an otherwise valid key
  // undecodable.
  id.mlkem_encapsulation_key += "=";
  EXPECT_EQ(seal_error(id), "e2e: invalid mlkem_encapsulation_key");

  id = engine_->identity;
  id.mlkem_encapsulation_key = "not base64!";
  EXPECT_EQ(seal_error(id), "e2e: invalid mlkem_encapsulation_key");

  id = engine_->identity;
  auto ek = *quorvel::codec::base64url_decode(id.mlkem_encapsulation_key);
  // The result is still valid base64url, so it gets past decoding and is stopped by the length
  // check, with 1183 in the message.
  ek.pop_back();
  id.mlkem_encapsulation_key = quorvel::codec::base64url_encode(ek);
  EXPECT_EQ(seal_error(id), "e2e: mlkem encap len 1183 expected 1184");

  id = engine_->identity;
  ek = *quorvel::codec::base64url_decode(id.mlkem_encapsulation_key);
  // Coefficients are packed as 12-bit little-endian values: the first takes all of byte 0 and the
  // low half of byte 1, giving 0xFFF, or 4095, while q is 3329. The length is right, so this has
  // to be caught by key validation.
  ek[0] = 0xFF;
  ek[1] |= 0x0F;  // coefficient 4095 >= q
  id.mlkem_encapsulation_key = quorvel::codec::base64url_encode(ek);
  EXPECT_EQ(seal_error(id), "transport: ml-kem error: invalid encapsulation key");

  // id still holds the bad ML-KEM key from the case above; it is not reset here on purpose.
  id.x25519_public = "AAAA";  // both bad: the ML-KEM fault is reported
  EXPECT_EQ(seal_error(id), "transport: ml-kem error: invalid encapsulation key");

  id = engine_->identity;
  // 31 bytes decode without trouble, which separates the length error from the decoding error
  // tested next.
  std::vector<std::uint8_t> x31(31, 9);
  id.x25519_public = quorvel::codec::base64url_encode(x31);
  EXPECT_EQ(seal_error(id), "e2e: x25519_public length");

  id = engine_->identity;
  id.x25519_public += "=";
  EXPECT_EQ(seal_error(id), "e2e: invalid x25519_public");

  id = engine_->identity;
  id.x25519_public = quorvel::codec::base64url_encode(std::vector<std::uint8_t>(32, 0));  // low order
  EXPECT_EQ(seal_error(id), "transport: x25519 error: all-zero shared secret (low-order public key)");
}

// The canonical hash is computed before the payload is dumped, so the fault is reported with the
// envelope prefix. dump() alone would have written the NaN as null and sealed that.
TEST_F(SealTest, NonFinitePayloadFailsAsAnEnvelopeError) {
  envelope::Envelope e = base_envelope();
  auto r = encrypt_request_e2e(e, engine_->identity, Json::array({std::nan("")}), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "envelope: canonicalization error: non-finite number");
}

// Changes one part at a time in a fresh copy of a sealed request, so no flip can hide another. The
// 10-character payload keeps the full walk to 26 bytes, tag included.
TEST_F(SealTest, EveryFlippedByteOfTheSealedRequestIsRefused) {
  envelope::Envelope sealed = base_envelope();
  ASSERT_TRUE(encrypt_request_e2e(sealed, engine_->identity, *envelope::parse_json(R"({"q":"hi"})"), std::nullopt));
  const std::size_t n = test::decoded_size(*sealed.ciphertext);
  for (std::size_t i = 0; i < n; ++i) {
    envelope::Envelope e = sealed;
    e.ciphertext = test::flip_decoded_byte(*sealed.ciphertext, i);
    auto r = open_request(e, *engine_);
    ASSERT_FALSE(r) << "byte " << i;
    EXPECT_EQ(r.error().display(), "crypto: aead::Error");
  }
  // On the request side the whole iv serves as the nonce, so all 12 bytes matter, unlike on the
  // reply side, where a sequence number replaces the first four.
  for (std::size_t i = 0; i < 12; ++i) {
    envelope::Envelope e = sealed;
    e.iv = test::flip_decoded_byte(*sealed.iv, i);
    EXPECT_FALSE(open_request(e, *engine_));
  }
  // Samples 12 offsets from 0 to 1067. Changing the ML-KEM ciphertext gives the engine a different
  // shared secret, and with it a different key.
  for (std::size_t i = 0; i < 1088; i += 97) {
    envelope::Envelope e = sealed;
    (*e.e2e)["mlkem_ciphertext"] = test::flip_decoded_byte((*sealed.e2e)["mlkem_ciphertext"], i);
    EXPECT_FALSE(open_request(e, *engine_));
  }
  envelope::Envelope e = sealed;
  e.nonce += "x";  // nonce and kid are bound through the key
  EXPECT_FALSE(open_request(e, *engine_));
}

// Pins the exact bytes of the info string, because another implementation must reproduce them to
// derive the same key.
TEST(DeriveKey, InfoStringIsPlainConcatenation) {
  EXPECT_EQ(e2e_info("request", "alpha", "beta", "gamma"), "KIV-E2E-v1requestalphabetagamma");
  // The prefix has 10 characters and the parts have 7, 5, 4 and 5, so 31 shows that nothing is
  // inserted between them.
  EXPECT_EQ(e2e_info("request", "alpha", "beta", "gamma").size(), 31u);
  EXPECT_EQ(e2e_info("request", "alph", "abeta", "gamma"), e2e_info("request", "alpha", "beta", "gamma"));
  EXPECT_EQ(e2e_info("response", "engine-dev", "", ""), "KIV-E2E-v1responseengine-dev");
  std::array<std::uint8_t, 64> secret{};
  auto a = derive_e2e_key(secret, "request", "alpha", "beta", "gamma");
  auto b = derive_e2e_key(secret, "request", "alph", "abeta", "gamma");
  auto c = derive_e2e_key(secret, "response", "alpha", "beta", "gamma");
  ASSERT_TRUE(a && b && c);
  // Equal info strings with the same secret give equal keys; the next check changes just the label
  // and expects a different key.
  EXPECT_EQ(0, std::memcmp(a->data(), b->data(), 32));
  EXPECT_NE(0, std::memcmp(a->data(), c->data(), 32));
}

TEST(DeriveKey, HkdfMatchesRfc5869Case3) {
  // RFC 5869 test case 3: SHA-256, IKM = 22 x 0x0b, no salt, no info, L = 42.
  std::vector<std::uint8_t> ikm(22, 0x0b), okm(42);
  // The size of okm sets the output length. 42 bytes is more than one 32-byte SHA-256 block, so
  // the expand step has to chain a second block and cut it short.
  ASSERT_TRUE(detail::hkdf_sha256(ikm, {}, okm));
  EXPECT_EQ(quorvel::codec::hex_encode(okm),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

// The prefix names the layer an error came from, and the text after it is passed on from that
// layer. Other tests compare these strings exactly, so rewording one changes their expectations
// too.
TEST(E2eError, DisplayPrefixes) {
  EXPECT_EQ(E2eError::other("iv").display(), "e2e: iv");
  EXPECT_EQ(E2eError::crypto().display(), "crypto: aead::Error");
  EXPECT_EQ(E2eError::from_transport(transport::TransportError::invalid_share_length(1120, 1119)).display(),
            "transport: invalid share length: expected 1120, got 1119");
  EXPECT_EQ(E2eError::from_envelope(envelope::EnvelopeError::make(envelope::EnvelopeError::Kind::PayloadHashMismatch))
                .display(),
            "envelope: payload hash mismatch");
}

}  // namespace
}  // namespace kiv::e2e

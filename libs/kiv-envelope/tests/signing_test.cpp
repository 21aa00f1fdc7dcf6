// Payload hash, signing object and Ed25519 signing.
#include <gtest/gtest.h>

#include "kiv/envelope/canonical.hpp"
#include "kiv/envelope/signing.hpp"
#include "quorvel/codec.hpp"

namespace kiv::envelope {
namespace {

// A fixed seed makes the signatures repeatable between runs. The 64 hex digits decode to the 32
// bytes that the fixed-size span requires.
SigningKey test_key() {
  const auto seed = *quorvel::codec::hex_decode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  return SigningKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
}

// An unsigned envelope with enc "none", a payload and an empty payload_hash, so a test can see
// whether signing fills the hash in.
Envelope open_envelope() {
  return *visit_envelope(*parse_json(R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k1",
    "recipient":"quorvel-gateway","ts":"2025-01-01T00:00:00Z","nonce":"n-1","payload_hash":"",
    "payload":{"model":"m","messages":[]}})"));
}

// Rebuilds the signing bytes from the envelope as it is now, so a change to a signed field after
// signing makes this false. It needs sig to be set, and it does not compare the payload with
// payload_hash.
bool verifies(const Envelope& e, const SigningKey& key) {
  const auto sig = quorvel::codec::base64url_decode(*e.sig);
  const auto bytes = *canonical_signing_bytes(e);
  return sig && ed25519_verify(key.public_key(), quorvel::codec::as_bytes(bytes), *sig);
}

TEST(Ed25519, Rfc8032Test1) {
  const SigningKey key = test_key();
  EXPECT_EQ(quorvel::codec::hex_encode(key.public_key()),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // The message is empty, so this also covers signing a span of size zero. The signature is 64
  // bytes, or 128 hex digits.
  EXPECT_EQ(quorvel::codec::hex_encode(key.sign({})),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
}

TEST(SigningObject, HoldsExactlyTheSignedFieldSet) {
  Envelope e = open_envelope();
  EXPECT_EQ(*canonical_signing_bytes(e),
            R"({"alg":"EdDSA","enc":"none","kid":"k1","kiv_version":"1.0","nonce":"n-1","payload_hash":"",)"
            R"("recipient":"quorvel-gateway","ts":"2025-01-01T00:00:00Z"})");
  // From here every optional field is set, so a field missing from the key list below was left out
  // by rule and not because it was absent.
  e.engine_id = "eng";
  e.ciphertext = "c";
  e.iv = "i";
  e.aad = Json::object({{"z", 1}});
  e.e2e = Json::object({{"kex", "X25519MLKEM768"}, {"ephemeral_epoch", "ep"}});
  e.meta = Json::object({{"client", "x"}});
  e.sig = "old";
  const Json obj = build_signing_object(e);
  std::vector<std::string> keys;
  for (const auto& [k, v] : obj.items()) keys.push_back(k);
  // The object lists its keys in the order they were added, so they are sorted before the
  // comparison.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"aad", "alg", "ciphertext", "e2e", "enc", "engine_id", "iv", "kid",
                                            "kiv_version", "nonce", "payload_hash", "recipient", "ts"}));
}

// build_signing_object() and canonical_signing_bytes() list the signed fields separately. This
// test ties them together, so a field added to just one of them shows up here if the test sets it.
TEST(SigningObject, DirectWriterEqualsTheCanonicalFormOfTheObject) {
  Envelope e = open_envelope();
  EXPECT_EQ(*canonical_signing_bytes(e), *canonical_json(build_signing_object(e)));
  // The values are chosen where two writers could drift apart: a control character and a quote to
  // escape, unsorted keys in aad, and the number forms 1, 1.0 and -0.
  e.engine_id = "eng\u0085";
  e.ciphertext = "c";
  e.iv = "i";
  e.aad = *parse_json(R"({"z":[1,1.0,-0],"a":"\u007f"})");
  e.e2e = *parse_json(R"({"kex":"X25519MLKEM768","ephemeral_epoch":"ep","client_x25519":"x"})");
  e.kid = "k\"1";
  EXPECT_EQ(*canonical_signing_bytes(e), *canonical_json(build_signing_object(e)));
  // NaN has no canonical form, so the direct writer has to pass the error on and not return
  // partial bytes.
  e.aad = Json::array({std::nan("")});
  EXPECT_FALSE(canonical_signing_bytes(e));
}

TEST(SigningObject, OnlyPayloadMetaAndSigAreOutside) {
  const Envelope base = open_envelope();
  const std::string bytes = *canonical_signing_bytes(base);
  {
    // All three unsigned fields change at once, and the bytes must still be identical.
    Envelope e = base;
    e.payload = Json(1);
    e.meta = Json::object({{"a", 1}});
    e.sig = "x";
    EXPECT_EQ(*canonical_signing_bytes(e), bytes);
  }
  using Mutator = void (*)(Envelope&);
  // One change for each of the 13 signed fields. The optionals are set to null, an empty string or
  // an empty object, which shows that an empty value does not count as absent.
  const Mutator changes[] = {
      [](Envelope& e) { e.kiv_version = "1.1"; },  [](Envelope& e) { e.alg = "x"; },
      [](Envelope& e) { e.enc = "x"; },            [](Envelope& e) { e.kid = "x"; },
      [](Envelope& e) { e.recipient = "x"; },      [](Envelope& e) { e.ts = "x"; },
      [](Envelope& e) { e.nonce = "x"; },          [](Envelope& e) { e.payload_hash = "x"; },
      [](Envelope& e) { e.aad = Json(nullptr); },  [](Envelope& e) { e.ciphertext = ""; },
      [](Envelope& e) { e.iv = ""; },              [](Envelope& e) { e.engine_id = ""; },
      [](Envelope& e) { e.e2e = Json::object(); },
  };
  for (const Mutator& change : changes) {
    // Each change starts from a fresh copy, so a field missing from the signing bytes cannot hide
    // behind another change.
    Envelope e = base;
    change(e);
    EXPECT_NE(*canonical_signing_bytes(e), bytes);
  }
}

TEST(SignEnvelope, OpenEnvelopeWithPayloadGetsThePayloadHash) {
  const SigningKey key = test_key();
  Envelope e = open_envelope();
  // A wrong hash is set first to show that signing computes it anew when the payload is present,
  // and does not merely fill an empty one.
  e.payload_hash = "wrong";
  ASSERT_TRUE(sign_envelope(e, key));
  EXPECT_EQ(e.payload_hash, *compute_payload_hash(*e.payload));
  ASSERT_TRUE(e.sig);
  // 64 signature bytes are 512 bits, which take 86 base64url characters without padding.
  EXPECT_EQ(e.sig->size(), 86u);
  EXPECT_TRUE(verifies(e, key));
  // Signing again gives the same signature; changing meta keeps it valid.
  const std::string first = *e.sig;
  // Ed25519 uses no random input, and the old sig is not part of the signed bytes, so the result
  // has to repeat.
  ASSERT_TRUE(sign_envelope(e, key));
  EXPECT_EQ(*e.sig, first);
  e.meta = Json::object({{"later", true}});
  EXPECT_TRUE(verifies(e, key));
  e.kid = "other";
  EXPECT_FALSE(verifies(e, key));
}

TEST(SignEnvelope, OpenEnvelopeWithoutPayloadKeepsItsHash) {
  const SigningKey key = test_key();
  Envelope e = open_envelope();
  // With no payload there is nothing to hash, so the given hash is signed as it stands, even when
  // it is empty.
  e.payload.reset();
  e.payload_hash = "";
  ASSERT_TRUE(sign_envelope(e, key));
  EXPECT_EQ(e.payload_hash, "");
  e.payload_hash = "given";
  ASSERT_TRUE(sign_envelope(e, key));
  EXPECT_EQ(e.payload_hash, "given");
  EXPECT_TRUE(verifies(e, key));
}

TEST(SignEnvelope, SealedEnvelopeNeedsAPayloadHash) {
  const SigningKey key = test_key();
  Envelope e = open_envelope();
  // Any enc other than "none" selects this path. The payload is still set here, but it is not used
  // to fill in the missing hash.
  e.enc = "e2e-hybrid-pq";
  e.payload_hash = "";
  const Envelope before = e;
  auto r = sign_envelope(e, key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid envelope: encrypted envelope requires payload_hash before signing");
  // Compares the whole record, so a change to any compared field by the failed call would be
  // noticed.
  EXPECT_EQ(e, before);
  // A signature from an earlier call has to survive a later failure as well.
  e.sig = "previous";
  EXPECT_FALSE(sign_envelope(e, key));
  EXPECT_EQ(*e.sig, "previous");
  // "None" is not "none": the hash is required and not recomputed.
  e.enc = "None";
  e.payload_hash = "kept";
  ASSERT_TRUE(sign_envelope(e, key));
  EXPECT_EQ(e.payload_hash, "kept");
}

TEST(SignEnvelope, FailedPayloadHashLeavesTheEnvelopeUnchanged) {
  Envelope e = open_envelope();
  // The NaN makes compute_payload_hash() fail, which happens before sign_envelope() touches the
  // envelope, so both the old hash and the missing signature must remain.
  e.payload = Json::array({std::nan("")});
  e.payload_hash = "as-was";
  const Envelope before = e;
  auto r = sign_envelope(e, test_key());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "canonicalization error: non-finite number");
  EXPECT_EQ(e.payload_hash, before.payload_hash);
  EXPECT_FALSE(e.sig);
}

// Fixes the exact wording of the messages. make() takes the kind and up to two details, and
// crypto() wraps a signing error whose own text follows the prefix.
TEST(EnvelopeErrors, DisplayTemplates) {
  using K = EnvelopeError::Kind;
  EXPECT_EQ(EnvelopeError::crypto({EnvelopeSignError::Kind::InvalidSecretKey}).display(),
            "kiv crypto error: invalid secret key");
  EXPECT_EQ(EnvelopeError::make(K::JsonFailure, "x").display(), "json error: x");
  EXPECT_EQ(EnvelopeError::make(K::UnsupportedVersion, "2").display(), "unsupported kiv_version: 2");
  EXPECT_EQ(EnvelopeError::make(K::UnsupportedAlg, "a").display(), "unsupported alg: a");
  EXPECT_EQ(EnvelopeError::make(K::UnsupportedEnc, "e").display(), "unsupported enc: e");
  EXPECT_EQ(EnvelopeError::make(K::InvalidTimestamp, "t").display(), "invalid timestamp: t");
  // The first detail is the kid and the second the nonce, so swapped arguments would show.
  EXPECT_EQ(EnvelopeError::make(K::ReplayDetected, "k", "n").display(), "replay detected for kid=k nonce=n");
  EXPECT_EQ(EnvelopeError::make(K::InvalidSignature).display(), "invalid signature");
  EXPECT_EQ(EnvelopeError::make(K::PayloadHashMismatch).display(), "payload hash mismatch");
  EXPECT_EQ(EnvelopeError::make(K::InvalidModelId, "m").display(), "invalid model id: m");
  EXPECT_EQ(EnvelopeError::make(K::EncryptionFailed, "x").display(), "encryption failed: x");
  EXPECT_EQ(EnvelopeError::make(K::DecryptionFailed, "x").display(), "decryption failed: x");
  // Here the first detail is the expected recipient and the second the one found.
  EXPECT_EQ(EnvelopeError::make(K::InvalidRecipient, "a", "b").display(), "invalid recipient: expected a, got b");
}

}  // namespace
}  // namespace kiv::envelope

// Both directions against the Node oracle (tools/kiv-oracle on @noble/*): a request that
// our code sealed and signed is opened by the oracle, which checks the payload hash and
// the signature; reply chunks that the oracle sealed are opened by our code.
#include <gtest/gtest.h>

#include "kiv/e2e/reply.hpp"
#include "kiv/e2e/seal.hpp"
#include "kiv/envelope/canonical.hpp"
#include "kiv/envelope/signing.hpp"
#include "oracle_client.hpp"
#include "test_util.hpp"

namespace kiv::e2e {
namespace {

using envelope::Json;
using kiv::testing::Oracle;

// at() throws when a member is missing, which fails the test at the point of the bad oracle
// answer. The values are listed in the member order of EngineIdentity, so reordering that struct
// would silently swap these strings.
EngineIdentity identity_from(const nlohmann::json& j) {
  return EngineIdentity{j.at("engine_id"), j.at("kex"), j.at("mlkem_encapsulation_key"), j.at("x25519_public"),
                        j.at("ed25519_public")};
}

// The seed is fixed, with bytes 1, 4, 7 up to 94, so separate calls give the same key. That lets
// seal_and_sign() sign with one instance and open_on_oracle() send the public key of another.
envelope::SigningKey client_key() {
  std::array<std::uint8_t, 32> seed{};
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(3 * i + 1);
  return envelope::SigningKey::from_seed(seed);
}

// Keeps a sealed envelope together with the session whose share was put into it. A reply to this
// envelope can be opened with this session and not with one from a different make_client_share()
// call.
struct Sealed {
  envelope::Envelope envelope;
  ClientResponseSession session;
};

// What the envelope client does: session, seal, epoch merge, sign.
Sealed seal_and_sign(const EngineIdentity& identity, const Json& payload) {
  auto session = make_client_share();
  EXPECT_TRUE(session);
  envelope::Envelope e = test::base_envelope();
  // meta and aad are filled in before sealing, which leaves both untouched, so they reach the
  // signing step and the oracle as set here.
  e.meta = Json::object({{"client", "quorvel-test"}});
  e.aad = Json::object({{"route", "chat"}, {"n", 1}});
  // The session's share travels in the envelope, which gives the oracle what it needs to seal
  // replies for this client.
  auto sealed = encrypt_request_e2e(e, identity, payload, session->client_share());
  EXPECT_TRUE(sealed) << sealed.error().display();
  (*e.e2e)["ephemeral_epoch"] = "epoch-7";
  // Signing comes last. Sealing replaces the e2e object, so the epoch can be merged only after it,
  // and the signature then has to be made over the finished envelope.
  EXPECT_TRUE(envelope::sign_envelope(e, client_key()));
  return {std::move(e), std::move(*session)};
}

// Sends the envelope as serialized text, so the oracle parses the wire form and not a C++
// structure. A request that it cannot open surfaces as a std::runtime_error from call(), whereas a
// bad signature comes back as a false flag in the result.
nlohmann::json open_on_oracle(const nlohmann::json& engine, const envelope::Envelope& e) {
  return Oracle::instance().call(
      "request.open", {{"engine", engine},
                       {"envelope", envelope::serialize_envelope(e)},
                       {"client_ed25519_public", quorvel::codec::base64url_encode(client_key().public_key())}});
}

// Runs several payloads through one oracle engine and compares each intermediate result, so a
// mismatch shows whether the plaintext, the hash, the signing bytes or the signature differs.
TEST(Oracle, OurSealedAndSignedRequestOpensOnTheOracle) {
  const auto engine = Oracle::instance().call("engine.create", {{"engine_id", "engine-oracle-1"}});
  const EngineIdentity identity = identity_from(engine.at("identity"));
  // Payloads that exercise the canonical form: number kinds, escapes, key order by bytes.
  const char* payloads[] = {
      R"({"model":"m-1","stream":true,"messages":[{"role":"user","content":"hi"}],"temperature":0.7})",
      R"({"b":1,"a":1.0,"c":-0,"d":1e16,"e":1e-6,"f":100000000000000000000,"g":-9223372036854775808,"h":18446744073709551615})",
      R"({"text":"tab\t nl\n del\u007f c1\u0085 nbsp\u00a0 ls\u2028 slash/ quote\" bs\\ emoji😀","":0})",
      R"({"é":1,"z":2,"Z":3,"😀":4,"":5,"ab":6,"a":7})",
      R"([null,true,false,{"nested":{"y":[1,{"b":2,"a":1}],"x":0.1}}])",
      "null",
      R"("just a string")",
  };
  for (const char* text : payloads) {
    const Json payload = *envelope::parse_json(text);
    const Sealed s = seal_and_sign(identity, payload);
    const auto opened = open_on_oracle(engine, s.envelope);
    // Two encodings are under test here: the sealed plaintext is the payload's own dump(), while
    // the hash is taken over the canonical form. A payload with unsorted keys would expose any
    // mix-up of the two.
    EXPECT_EQ(opened.at("plaintext"), payload.dump()) << text;
    EXPECT_TRUE(opened.at("payload_hash_ok").get<bool>()) << text << " ours " << s.envelope.payload_hash
                                                           << " oracle " << opened.at("computed_payload_hash");
    EXPECT_TRUE(opened.at("signature_valid").get<bool>()) << text;
    // Comparing the signing bytes themselves shows that both implementations canonicalize the
    // envelope alike, which a bare signature failure would not tell apart from a key problem.
    EXPECT_EQ(opened.at("signing_bytes"),
              quorvel::codec::base64url_encode(quorvel::codec::as_bytes(*envelope::canonical_signing_bytes(s.envelope))));
    EXPECT_TRUE(opened.at("has_client_share").get<bool>());
    for (const char* check : {"kex", "content_alg", "engine_mlkem_encap", "engine_x25519"}) {
      EXPECT_TRUE(opened.at("checks").at(check).get<bool>()) << check;
    }
  }
}

// Separates two kinds of change: damage to the ciphertext stops the request from opening, while a
// changed signed field still opens but fails verification.
TEST(Oracle, TamperedRequestsAreRefusedByTheOracle) {
  const auto engine = Oracle::instance().call("engine.create", {{"engine_id", "engine-oracle-2"}});
  const Sealed s = seal_and_sign(identity_from(engine.at("identity")), test::chat_payload());
  const std::size_t n = test::decoded_size(*s.envelope.ciphertext);
  // A step of 7 samples offsets 0, 7, 14 and so on, which limits the number of oracle calls. The
  // reverse direction and the local seal test walk every ciphertext byte.
  for (std::size_t i = 0; i < n; i += 7) {
    envelope::Envelope e = s.envelope;
    e.ciphertext = test::flip_decoded_byte(*s.envelope.ciphertext, i);
    EXPECT_THROW(open_on_oracle(engine, e), std::runtime_error) << i;
  }
  // A signed field changed after signing: the request still opens, the signature fails.
  envelope::Envelope e = s.envelope;
  // ts takes no part in deriving the request key, which is why decryption still succeeds and the
  // signature alone notices the change.
  e.ts = "2030-01-01T00:00:00Z";
  EXPECT_FALSE(open_on_oracle(engine, e).at("signature_valid").get<bool>());
  // meta is outside the signature.
  e = s.envelope;
  e.meta = Json::object({{"changed", true}});
  EXPECT_TRUE(open_on_oracle(engine, e).at("signature_valid").get<bool>());
}

// Covers the reply direction: the oracle takes the client share from the request envelope, seals
// chunks to it and returns its own share, and the session kept in s opens them.
TEST(Oracle, OracleSealedChunksOpenHere) {
  const auto engine = Oracle::instance().call("engine.create", {{"engine_id", "engine-oracle-3"}});
  const Sealed s = seal_and_sign(identity_from(engine.at("identity")), test::chat_payload());
  const std::string request_text = envelope::serialize_envelope(s.envelope);
  // The sequence numbers jump from 2 to the largest 32-bit value, because chunks are opened
  // independently and no running counter is expected.
  const nlohmann::json chunks = nlohmann::json::array({
      {{"seq", 0}, {"text", R"({"choices":[{"delta":{"content":"Hel"}}]})"}},
      {{"seq", 1}, {"text", R"({"choices":[{"delta":{"content":"lo, wörld"}}]})"}},
      {{"seq", 2}, {"text", ""}},
      {{"seq", 4294967295u}, {"text", R"({"final":true})"}},
  });
  const auto reply = Oracle::instance().call("reply.seal", {{"request_envelope", request_text}, {"chunks", chunks}});
  const std::string share = reply.at("server_share");
  // The page hands back the request envelope as it was returned (re-read from JSON).
  const envelope::Envelope request = *envelope::visit_envelope(*envelope::parse_json(request_text));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // Results are paired with the inputs by position, so this relies on the oracle returning the
    // chunks in the order they were sent.
    const auto& c = reply.at("chunks")[i];
    const std::uint32_t seq = c.at("seq").get<std::uint32_t>();
    auto pt = kiv_open_response(request, s.session, share, seq, c.at("ciphertext").get<std::string>());
    ASSERT_TRUE(pt) << pt.error().display();
    EXPECT_EQ(std::string(pt->begin(), pt->end()), chunks[i].at("text")) << seq;
  }
  // Tampering with an oracle-sealed chunk or with its share is caught here.
  const std::string ct = reply.at("chunks")[1].at("ciphertext");
  // The walk covers the encrypted text and the tag at its end, and the sequence number stays at 1
  // so that the flipped byte is the sole cause of failure.
  for (std::size_t i = 0; i < test::decoded_size(ct); ++i) {
    auto pt = kiv_open_response(request, s.session, share, 1, test::flip_decoded_byte(ct, i));
    ASSERT_FALSE(pt);
    EXPECT_EQ(pt.error().display(), "crypto: aead::Error");
  }
  // The share is 1120 bytes, 1088 of ML-KEM ciphertext followed by a 32-byte X25519 value. Steps
  // of 37 end at 1110, so the last sample falls in the X25519 part and the others in the ML-KEM
  // part. A flip in either leads to a different key, so the error appears at the tag.
  for (std::size_t i = 0; i < 1120; i += 37) {
    auto pt = kiv_open_response(request, s.session, test::flip_decoded_byte(share, i), 1, ct);
    ASSERT_FALSE(pt);
    EXPECT_EQ(pt.error().display(), "crypto: aead::Error");
  }
  // Wrong seq.
  EXPECT_FALSE(kiv_open_response(request, s.session, share, 0, ct));
}

TEST(Oracle, DeterministicReplyAgreesWithOurEngineSide) {
  // The oracle's reply key for a fixed ML-KEM message and X25519 secret opens with our
  // code, and a second call with the same inputs yields the same share and ciphertext.
  const auto engine = Oracle::instance().call("engine.create", {{"engine_id", "engine-oracle-4"}});
  const Sealed s = seal_and_sign(identity_from(engine.at("identity")), test::chat_payload());
  const std::string request_text = envelope::serialize_envelope(s.envelope);
  // The chunk carries no seq; it is opened below as number 0, so the oracle has to number chunks
  // from 0 by default.
  const nlohmann::json params = {{"request_envelope", request_text},
                                 {"chunks", nlohmann::json::array({{{"text", "fixed"}}})},
                                 {"mlkem_message", quorvel::codec::base64url_encode(std::vector<std::uint8_t>(32, 5))},
                                 {"x25519_secret", quorvel::codec::base64url_encode(std::vector<std::uint8_t>(32, 6))}};
  const auto a = Oracle::instance().call("reply.seal", params);
  const auto b = Oracle::instance().call("reply.seal", params);
  // Compares the complete answers, share and ciphertext together, so leftover randomness in either
  // would show.
  EXPECT_EQ(a, b);
  // Uses the envelope as sealed in memory, while the test above used one re-read from JSON; both
  // have to lead to the same reply key.
  auto pt = kiv_open_response(s.envelope, s.session, a.at("server_share").get<std::string>(), 0,
                              a.at("chunks")[0].at("ciphertext").get<std::string>());
  ASSERT_TRUE(pt) << pt.error().display();
  EXPECT_EQ(std::string(pt->begin(), pt->end()), "fixed");
}

}  // namespace
}  // namespace kiv::e2e

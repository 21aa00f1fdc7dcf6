/*
 * Runs the client operations against the engine's side of the exchange. The tests seal a request
 * with encrypt_client_request, play the engine with reply_for and Reply::chunk, and open the
 * chunks mostly through the JSON wrappers. The helpers build one valid request from fixed parts,
 * so each test changes only what it is about. The engine keys are shared by the whole program,
 * while each test makes its own state and so starts with an empty table and ids at zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiv/e2e/engine_side.hpp"
#include "kiv_client/sign/kiv_client.hpp"
#include "quorvel/codec.hpp"

namespace quorvel::kiv_client {
namespace {

namespace e2e = kiv::e2e;
namespace envelope = kiv::envelope;

const e2e::EngineKeys& engine() {
  // Made once on first use, so request() and the sealing behind it use the same identity in each
  // test. The id "engine-a" shows up again in sealed envelopes and in the mismatch text.
  static const e2e::EngineKeys keys = e2e::make_engine_keys("engine-a");
  return keys;
}

std::array<std::uint8_t, 32> test_seed() {
  std::array<std::uint8_t, 32> seed{};
  // Bytes 1 to 32, fixed so that two states built from this seed have the same public key; the
  // last test compares them.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i + 1);
  return seed;
}

std::shared_ptr<KivClientState> signing_state() {
  const auto seed = test_seed();
  return make_kiv_client_state_from_seed(std::span<const std::uint8_t>(seed));
}

Envelope base_envelope() {
  // Has no engine_id, iv or e2e object and says enc "none". Sealing fills these in, which is what
  // the tests look for afterwards.
  auto read = envelope::visit_envelope(Json::parse(
      R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"kid-1","recipient":"quorvel-gateway",)"
      R"("ts":"2026-01-01T00:00:00Z","nonce":"nonce-1","payload_hash":"","meta":{"m":1}})"));
  return std::move(read).value();
}

// Leaves want_response_session and sign at their defaults, both true, so a plain request() needs a
// state with a signing key and registers a session.
ClientEncryptRequest request(Json payload = Json{{"model", "m"}, {"messages", Json::array()}}) {
  ClientEncryptRequest r;
  r.engine = engine().identity;
  r.payload = std::move(payload);
  r.base_envelope = base_envelope();
  return r;
}

// The engine's side of one reply: its share and a sealed chunk for `seq`.
struct Reply {
  std::string server_share;
  e2e::E2eKey key;
  std::array<std::uint8_t, 12> iv{};
  // Takes seq from the caller and keeps no counter, so a test can seal chunks out of order, twice
  // or under a number it will not open them with.
  std::string chunk(std::uint32_t seq, const std::string& text) const {
    return e2e::seal_stream_chunk(key, iv, seq, codec::as_bytes(text));
  }
};

Reply reply_for(const Envelope& sealed) {
  auto made = e2e::make_reply_key(sealed);
  EXPECT_TRUE(made.ok());
  Reply reply{made->server_share, made->key, {}};
  // The iv comes from the sealed request, as it does on the client, so both sides start from the
  // same 12 bytes. The copy relies on the decoded iv being no longer than that array.
  auto iv = codec::base64url_decode(*sealed.iv);
  std::copy(iv->begin(), iv->end(), reply.iv.begin());
  return reply;
}

ClientDecryptRequest decrypt_request(std::uint64_t session, const Envelope& request_envelope, const Reply& reply,
                                     std::uint32_t seq, const std::string& chunk) {
  // Filled by position, so the values must follow the member order of ClientDecryptRequest.
  return ClientDecryptRequest{session, request_envelope, reply.server_share, seq, chunk};
}

TEST(EncryptClientRequest, SealsSignsAndRegistersWithIdsFromZero) {
  auto state = signing_state();
  // The rounds give ids 0, 1 and 2 with counts 1, 2 and 3. Removing id 1 then leaves two sessions,
  // and the next request gets id 3 and brings the count back to three.
  for (std::uint64_t expected = 0; expected < 3; ++expected) {
    auto result = encrypt_client_request(*state, request());
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result->client_session, expected);
    EXPECT_EQ(client_session_count(*state), expected + 1);
    const Envelope& sealed = result->envelope;
    EXPECT_EQ(result->request_envelope, sealed);
    EXPECT_EQ(sealed.enc, "e2e-hybrid-pq");
    EXPECT_EQ(sealed.engine_id, "engine-a");
    // The clear payload is gone after sealing, while meta stays readable and unchanged.
    EXPECT_FALSE(sealed.payload.has_value());
    EXPECT_EQ(sealed.meta, Json::parse(R"({"m":1})"));
    ASSERT_TRUE(sealed.e2e && sealed.e2e->contains("client_share"));
    ASSERT_TRUE(sealed.sig.has_value());
    // The bytes are rebuilt from an envelope that already has its sig, so the check passes only if
    // the canonical form does not depend on that field.
    auto bytes = envelope::canonical_signing_bytes(sealed);
    auto sig = codec::base64url_decode(*sealed.sig);
    ASSERT_TRUE(bytes.ok() && sig.has_value());
    EXPECT_TRUE(envelope::ed25519_verify(state->signing_key->public_key(), codec::as_bytes(*bytes), *sig));
  }
  remove_client_session(*state, 1);
  auto next = encrypt_client_request(*state, request());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->client_session, 3u);  // a freed id is not handed out again
  EXPECT_EQ(client_session_count(*state), 3u);
}

TEST(EncryptClientRequest, ResultJsonKeys) {
  auto state = signing_state();
  auto with = kiv_client_encrypt_request(*state, request());
  ASSERT_TRUE(with.ok());
  std::vector<std::string> keys;
  for (auto it = with->begin(); it != with->end(); ++it) keys.push_back(it.key());
  // Compares order as well as names: the keys must come out in the order in which to_json adds
  // them.
  EXPECT_EQ(keys, (std::vector<std::string>{"envelope", "request_envelope", "client_session"}));
  EXPECT_EQ((*with)["envelope"], (*with)["request_envelope"]);
  EXPECT_TRUE((*with)["client_session"].is_number_unsigned());

  auto req = request();
  // Without a session the result has two keys instead of three and the envelope offers no
  // client_share. The count stays at 1, from the first request alone.
  req.want_response_session = false;
  auto without = kiv_client_encrypt_request(*state, req);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->size(), 2u);
  EXPECT_FALSE(without->contains("client_session"));
  EXPECT_FALSE((*without)["envelope"]["e2e"].contains("client_share"));
  EXPECT_EQ(client_session_count(*state), 1u);
}

// One way to make a valid request fail: change edits the request, with_key decides whether the
// state can sign, and error is the full text expected from the JSON wrapper.
struct FailureCase {
  const char* name;
  std::function<void(ClientEncryptRequest&)> change;
  bool with_key;
  std::string error;
};

class EncryptFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EncryptFailures, TextAndNothingRegistered) {
  auto state = GetParam().with_key ? signing_state() : make_kiv_client_state(std::nullopt);
  auto req = request();
  GetParam().change(req);
  auto result = kiv_client_encrypt_request(*state, req);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), GetParam().error);
  EXPECT_EQ(client_session_count(*state), 0u);
  // Sends a good request through the same state to read the id counter. It is unsigned so that it
  // also succeeds in the case whose state has no key.
  auto next = encrypt_client_request(*state, [] {
    auto r = request();
    r.sign = false;
    return r;
  }());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->client_session, 0u);  // the counter did not move either
}

// The mismatch fails before anything is sealed. no_seed fails last, after the session was made and
// the envelope sealed, so it shows that a late failure registers nothing either. "AAAA" is valid
// base64url but decodes to three bytes, hence the length error, while the added "=" is refused as
// encoding. The doubled prefix in the texts has two sources: display() adds "kiv e2e: " to an
// error that already starts with "e2e: ".
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptFailures,
    ::testing::Values(
        FailureCase{"engine_id_mismatch", [](auto& r) { r.base_envelope.engine_id = "engine-b"; }, true,
                    "engine_id mismatch: envelope=engine-b identity=engine-a"},
        FailureCase{"no_seed", [](auto&) {}, false, "envelope signing seed not configured"},
        FailureCase{"short_x25519", [](auto& r) { r.engine.x25519_public = "AAAA"; }, true,
                    "kiv e2e: e2e: x25519_public length"},
        FailureCase{"padded_mlkem", [](auto& r) { r.engine.mlkem_encapsulation_key += "="; }, true,
                    "kiv e2e: e2e: invalid mlkem_encapsulation_key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncryptClientRequest, UnsignedRequestNeedsNoSeed) {
  auto state = make_kiv_client_state(std::nullopt);
  auto req = request();
  // The key is looked at only when sign is set, so sealing and registering work in a state without
  // one.
  req.sign = false;
  auto result = encrypt_client_request(*state, req);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_FALSE(result->envelope.sig.has_value());
}

TEST(EncryptClientRequest, EpochMergedTrimmedAndSigned) {
  auto state = signing_state();
  auto blank = request();
  // Only white space, so the merge is skipped and no ephemeral_epoch key is written, not even an
  // empty one.
  blank.ephemeral_epoch = " \t ";
  auto a = encrypt_client_request(*state, blank);
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a->envelope.e2e->contains("ephemeral_epoch"));

  auto padded = request();
  padded.ephemeral_epoch = "  epoch-7 ";
  auto b = encrypt_client_request(*state, padded);
  ASSERT_TRUE(b.ok());
  const Json& e2e_object = *b->envelope.e2e;
  EXPECT_EQ(e2e_object["ephemeral_epoch"], "epoch-7");
  // The step back from end() gives the last key. The epoch was not in the sealed object before, so
  // the merge appends it.
  EXPECT_EQ((--e2e_object.end()).key(), "ephemeral_epoch");
  auto bytes = envelope::canonical_signing_bytes(b->envelope);
  // Finding the epoch in the signed bytes, together with the verification below, shows that the
  // merge came before the signature.
  EXPECT_NE(bytes->find("\"ephemeral_epoch\":\"epoch-7\""), std::string::npos);
  EXPECT_TRUE(envelope::ed25519_verify(state->signing_key->public_key(), codec::as_bytes(*bytes),
                                       *codec::base64url_decode(*b->envelope.sig)));
}

TEST(DecryptWithClientSession, OpensChunksInAnyOrderAndKeepsTheSession) {
  auto state = signing_state();
  auto sealed = encrypt_client_request(*state, request());
  ASSERT_TRUE(sealed.ok());
  const Reply reply = reply_for(sealed->envelope);
  const std::uint64_t id = *sealed->client_session;
  const std::string texts[] = {R"({"delta":"he"})", R"({"delta":"llo"})", ""};
  // Order and repetition do not matter, because the client keeps no record of the numbers it has
  // opened. seq also picks the text, so the first round opens the empty chunk, texts[2], and seq 0
  // is opened twice.
  for (std::uint32_t seq : {2u, 0u, 1u, 0u}) {
    auto out = kiv_client_decrypt_response_chunk(
        *state, decrypt_request(id, sealed->request_envelope, reply, seq, reply.chunk(seq, texts[seq])));
    ASSERT_TRUE(out.ok()) << out.error_message();
    EXPECT_EQ(*out, Json(codec::base64url_encode(codec::as_bytes(texts[seq]))));
  }
  // A chunk under the wrong seq fails; the session stays usable.
  auto wrong = kiv_client_decrypt_response_chunk(*state, decrypt_request(id, sealed->request_envelope, reply, 5,
                                                                         reply.chunk(4, "x")));
  // Sealed as 4 and opened as 5: the number is bound into the seal, so authentication fails rather
  // than giving wrong text.
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error_message(), "kiv e2e: crypto: aead::Error");
  auto short_share = decrypt_request(id, sealed->request_envelope, reply, 0, reply.chunk(0, "x"));
  short_share.server_share = short_share.server_share.substr(0, short_share.server_share.size() - 2);
  auto shorter = kiv_client_decrypt_response_chunk(*state, short_share);
  ASSERT_FALSE(shorter.ok());
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(shorter.error_message().rfind("kiv e2e: ", 0), 0u);
  EXPECT_EQ(client_session_count(*state), 1u);
  // After two failures the session still counts as active, and a chunk with a new number opens
  // under it.
  auto again = kiv_client_decrypt_response_chunk(*state, decrypt_request(id, sealed->request_envelope, reply, 7,
                                                                         reply.chunk(7, "ok")));
  EXPECT_TRUE(again.ok());
}

// The page sends the request envelope without what opening never reads (the sealed body, its
// associated data, the clear meta), so a large request is not sent back with every chunk.
TEST(DecryptWithClientSession, OpeningFormOfTheEnvelopeOpensTheSameChunk) {
  auto state = signing_state();
  auto sealed = encrypt_client_request(*state, request());
  ASSERT_TRUE(sealed.ok());
  const Reply reply = reply_for(sealed->envelope);
  Json opening = envelope::envelope_to_json(sealed->request_envelope);
  // What stays includes engine_id, kid, nonce and iv, the envelope fields that KeptKey::matches
  // compares. The short form and the full envelope therefore lead to the same kept key.
  for (const char* key : {"ciphertext", "aad", "meta", "payload"}) opening.erase(key);
  Json req = Json::object();
  req["client_session"] = *sealed->client_session;
  req["request_envelope"] = opening;
  req["server_share"] = reply.server_share;
  req["seq"] = 3;
  req["ciphertext"] = reply.chunk(3, "same text");
  // Goes through the reader, not a struct built by hand, to show that an envelope without these
  // fields is still accepted as a record.
  auto read = read_client_decrypt_request(req);
  ASSERT_TRUE(read.ok()) << read.error_message();
  auto out = kiv_client_decrypt_response_chunk(*state, *read);
  ASSERT_TRUE(out.ok()) << out.error_message();
  EXPECT_EQ(*out, Json(codec::base64url_encode(codec::as_bytes(std::string("same text")))));
}

// The reply's opening key is kept with the session, but only for the exact inputs it came
// from: another server share or another request nonce derives afresh.
TEST(DecryptWithClientSession, KeptOpeningKeyFollowsItsInputs) {
  auto state = signing_state();
  auto sealed = encrypt_client_request(*state, request());
  ASSERT_TRUE(sealed.ok());
  const std::uint64_t id = *sealed->client_session;
  const Reply first = reply_for(sealed->envelope);
  const Reply second = reply_for(sealed->envelope);
  // The calls run first, second, first, second. Each finds the key of the other reply in the
  // session, so all four open only if the server share is part of the comparison; a key kept by
  // session alone would fail from the second call on.
  for (int round = 0; round < 2; ++round) {
    for (const Reply* reply : {&first, &second}) {
      auto out = kiv_client_decrypt_response_chunk(
          *state, decrypt_request(id, sealed->request_envelope, *reply, 1, reply->chunk(1, "same key?")));
      ASSERT_TRUE(out.ok()) << out.error_message();
      EXPECT_EQ(*out, Json(codec::base64url_encode(codec::as_bytes(std::string("same key?")))));
    }
  }
  Envelope other_nonce = sealed->request_envelope;
  // The nonce goes into the derivation: "nonce-1-other" still yields a key, but a different one,
  // so the failure comes from opening the chunk and not from deriving.
  other_nonce.nonce += "-other";
  auto refused =
      kiv_client_decrypt_response_chunk(*state, decrypt_request(id, other_nonce, first, 1, first.chunk(1, "x")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_message(), "kiv e2e: crypto: aead::Error");
  Envelope no_iv = sealed->request_envelope;
  // Here the derivation itself refuses, as the other error text shows. The kept key is not used,
  // since has_iv no longer agrees.
  no_iv.iv.reset();
  auto no_iv_out =
      kiv_client_decrypt_response_chunk(*state, decrypt_request(id, no_iv, first, 1, first.chunk(1, "x")));
  ASSERT_FALSE(no_iv_out.ok());
  EXPECT_EQ(no_iv_out.error_message(), "kiv e2e: e2e: iv");
}

TEST(DecryptWithClientSession, TwoBytePlaintextIsThreeCharacters) {
  auto state = signing_state();
  auto sealed = encrypt_client_request(*state, request());
  const Reply reply = reply_for(sealed->envelope);
  auto out = kiv_client_decrypt_response_chunk(
      *state, decrypt_request(*sealed->client_session, sealed->request_envelope, reply, 0, reply.chunk(0, "hi")));
  ASSERT_TRUE(out.ok());
  // Two bytes are 16 bits and fill three characters of six bits each. Padded base64 would add a
  // fourth, "aGk=".
  EXPECT_EQ(out->get<std::string>(), "aGk");
}

TEST(SessionLifecycle, FreeCountAndUnknownSession) {
  auto state = signing_state();
  EXPECT_EQ(kiv_client_active_session_count(*state), Json(0));
  auto first = encrypt_client_request(*state, request());
  auto second = encrypt_client_request(*state, request());
  EXPECT_EQ(kiv_client_active_session_count(*state), Json(2));
  // An id that was never issued gets the same null as a real one; only the count shows that
  // nothing was removed.
  EXPECT_EQ(kiv_client_free_session(*state, 12345), Json(nullptr));  // never issued
  EXPECT_EQ(kiv_client_active_session_count(*state), Json(2));
  EXPECT_EQ(kiv_client_free_session(*state, *first->client_session), Json(nullptr));
  EXPECT_EQ(kiv_client_active_session_count(*state), Json(1));
  kiv_client_free_session(*state, *first->client_session);  // twice: nothing changes
  EXPECT_EQ(kiv_client_active_session_count(*state), Json(1));

  // A proper reply for the freed session, so the refusal can only come from the failed lookup.
  const Reply reply = reply_for(first->envelope);
  auto out = kiv_client_decrypt_response_chunk(
      *state, decrypt_request(*first->client_session, first->request_envelope, reply, 0, reply.chunk(0, "x")));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error_message(), "unknown client session");
  (void)second;
}

TEST(SessionLifecycle, ConcurrentDecryptsWhileFreeing) {
  auto state = signing_state();
  auto sealed = encrypt_client_request(*state, request());
  const Reply reply = reply_for(sealed->envelope);
  const std::uint64_t id = *sealed->client_session;
  const std::string chunk = reply.chunk(3, R"({"delta":"x"})");
  const Json expected(codec::base64url_encode(codec::as_bytes(std::string(R"({"delta":"x"})"))));

  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  // Each attempt lands in one of three counters. Before the free a chunk must open, after it the
  // session must be unknown, and anything else, such as a crypto error or wrong text, goes to
  // other and fails the test.
  std::atomic<int> opened{0};
  std::atomic<int> unknown{0};
  std::atomic<int> other{0};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures the locals by reference, which holds because the threads are joined before the test
    // returns.
    threads.emplace_back([&] {
      ++started;
      for (int i = 0; i < kRounds; ++i) {
        auto out = kiv_client_decrypt_response_chunk(*state, decrypt_request(id, sealed->request_envelope, reply, 3, chunk));
        if (out.ok() && *out == expected) {
          ++opened;
        } else if (!out.ok() && out.error_message() == "unknown client session") {
          ++unknown;
        } else {
          ++other;
        }
      }
    });
  }
  while (started.load() < kThreads || opened.load() == 0) std::this_thread::yield();
  // The wait above ends once all four threads have started and one chunk has opened, so the free
  // falls after at least one success. A decrypt that has already found its entry may still finish,
  // because it holds a shared reference.
  kiv_client_free_session(*state, id);
  for (auto& t : threads) t.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(opened.load(), 0);
  // All 4 * 40 = 160 attempts must be accounted for. No minimum is asked of unknown, since the
  // threads may finish before the session is freed.
  EXPECT_EQ(opened.load() + unknown.load(), kThreads * kRounds);
  EXPECT_EQ(client_session_count(*state), 0u);
}

TEST(KivClientState, MadeFromTheSetupHooksSeedRecord) {
  // Declared inside the test, so make_kiv_client_state cannot know this type by name and has to
  // work with a record that merely has a seed member.
  struct SeedRecord {
    SecureBytes seed;
  };
  const auto seed = test_seed();
  auto with = make_kiv_client_state(std::optional<SeedRecord>(SeedRecord{SecureBytes(seed.begin(), seed.end())}));
  ASSERT_TRUE(with->signing_key.has_value());
  EXPECT_EQ(with->signing_key->public_key(), signing_state()->signing_key->public_key());
  // An empty optional means that no seed was configured: the state is still made, only without a
  // signing key.
  auto without = make_kiv_client_state(std::optional<SeedRecord>());
  EXPECT_FALSE(without->signing_key.has_value());
}

}  // namespace
}  // namespace quorvel::kiv_client

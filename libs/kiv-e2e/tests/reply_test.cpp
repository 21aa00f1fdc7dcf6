// Reply key and chunk opening: sequence numbers at the ends of their range,
// edge lengths, the error of each malformed input, and tampering anywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "kiv/e2e/engine_side.hpp"
#include "kiv/e2e/reply.hpp"
#include "test_util.hpp"

namespace kiv::e2e {
namespace {

using envelope::Json;
constexpr std::uint32_t kMaxSeq = 4294967295u;

// The result points into s. A temporary argument is fine inside a single call expression, but the
// span must not be stored beyond it.
std::span<const std::uint8_t> bytes_of(const std::string& s) { return quorvel::codec::as_bytes(s); }

struct Reply {
  ClientResponseSession session;
  envelope::Envelope request;
  ReplyKey key;
  std::array<std::uint8_t, 12> iv{};

  // Plays the engine and returns the chunk in the encoded form that kiv_open_response() takes.
  std::string seal(std::uint32_t seq, const std::string& text) const {
    return seal_stream_chunk(key.key, iv, seq, bytes_of(text));
  }
};

// Builds a complete exchange: a client session, a request sealed with its share, and a reply key
// made from that request. Without the share in the request, the engine side would have nothing to
// address the reply to.
Reply make_reply(const EngineKeys& engine) {
  auto session = make_client_share();
  EXPECT_TRUE(session);
  envelope::Envelope request = test::base_envelope();
  EXPECT_TRUE(encrypt_request_e2e(request, engine.identity, test::chat_payload(), session->client_share()));
  auto key = make_reply_key(request);
  EXPECT_TRUE(key) << key.error().display();
  Reply r{std::move(*session), request, std::move(*key), {}};
  const auto iv = *quorvel::codec::base64url_decode(*request.iv);
  // Sealing writes a 12-byte iv, so the decoded buffer holds exactly the bytes copied here.
  std::memcpy(r.iv.data(), iv.data(), 12);
  return r;
}

// Returns an empty string on failure, which an empty chunk would also give; the EXPECT_TRUE is
// what tells the two apart.
std::string open_text(const Reply& r, std::uint32_t seq, const std::string& ct) {
  auto pt = kiv_open_response(r.request, r.session, r.key.server_share, seq, ct);
  EXPECT_TRUE(pt) << pt.error().display();
  return pt ? std::string(pt->begin(), pt->end()) : std::string();
}

// Takes the request, session, share, seq and ciphertext separately so that a test can spoil one
// and leave the others valid. An unexpected success is recorded and yields an empty string, which
// matches no error text.
std::string open_error(const envelope::Envelope& request, const ClientResponseSession& session,
                       const std::string& share, std::uint32_t seq, const std::string& ct) {
  auto pt = kiv_open_response(request, session, share, seq, ct);
  EXPECT_FALSE(pt);
  return pt ? std::string() : pt.error().display();
}

// One engine key set is generated for the suite and shared by its tests, so they must not modify
// it. Each test gets its own session and reply key from make_reply().
class ReplyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new EngineKeys(make_engine_keys("engine-beta")); }
  static void TearDownTestSuite() { delete engine_; }
  static EngineKeys* engine_;
};
EngineKeys* ReplyTest::engine_ = nullptr;

TEST_F(ReplyTest, ChunksOpenAtSequenceNumbersZeroAndMax) {
  const Reply r = make_reply(*engine_);
  // 1120 bytes encode without padding to 1494 characters: 373 groups of three give 1492, and the
  // one remaining byte takes two more.
  EXPECT_EQ(r.key.server_share.size(), 1494u);
  // 65536 is the first value that needs more than 16 bits, and the last two sit at the top of the
  // 32-bit range, so a truncated counter would show up.
  for (std::uint32_t seq : {0u, 1u, 2u, 65536u, kMaxSeq - 1, kMaxSeq}) {
    const std::string text = R"({"delta":"chunk )" + std::to_string(seq) + R"("})";
    EXPECT_EQ(open_text(r, seq, r.seal(seq, text)), text) << seq;
  }
}

// The sequence number overwrites the first four iv bytes in big-endian order, and bytes 4 to 11
// are kept. With an iv of a0 to ab, the tail is therefore a4 to ab in each case, and 0x01020304
// makes the byte order visible.
TEST_F(ReplyTest, ChunkNonceLayout) {
  std::array<std::uint8_t, 12> iv{};
  for (int i = 0; i < 12; ++i) iv[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(quorvel::codec::hex_encode(chunk_nonce(iv, 0)), "00000000a4a5a6a7a8a9aaab");
  EXPECT_EQ(quorvel::codec::hex_encode(chunk_nonce(iv, kMaxSeq)), "ffffffffa4a5a6a7a8a9aaab");
  EXPECT_EQ(quorvel::codec::hex_encode(chunk_nonce(iv, 0x01020304)), "01020304a4a5a6a7a8a9aaab");
}

// Opening keeps no state between calls: chunks may arrive in any order or twice. The number is
// bound through the nonce, so chunk 0 presented as 1 fails at the tag.
TEST_F(ReplyTest, OpeningIsRepeatableInAnyOrderAndBoundToSeq) {
  const Reply r = make_reply(*engine_);
  const std::string c0 = r.seal(0, "zero"), c1 = r.seal(1, "one"), c2 = r.seal(2, "two");
  EXPECT_EQ(open_text(r, 2, c2), "two");
  EXPECT_EQ(open_text(r, 0, c0), "zero");
  EXPECT_EQ(open_text(r, 0, c0), "zero");
  EXPECT_EQ(open_text(r, 1, c1), "one");
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share, 1, c0), "crypto: aead::Error");
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share, kMaxSeq, c0), "crypto: aead::Error");
  // A failure leaves the session usable.
  EXPECT_EQ(open_text(r, 1, c1), "one");
}

TEST_F(ReplyTest, TagOnlyChunkIsEmptyAndShorterChunksAreRefused) {
  const Reply r = make_reply(*engine_);
  const std::string empty = r.seal(3, "");
  EXPECT_EQ(test::decoded_size(empty), 16u);
  EXPECT_EQ(open_text(r, 3, empty), "");
  auto fifteen = *quorvel::codec::base64url_decode(empty);
  // One byte less than the 16-byte tag is caught by a length check, which has its own message,
  // before decryption is tried.
  fifteen.pop_back();
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share, 3, quorvel::codec::base64url_encode(fifteen)),
            "e2e: chunk too short");
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share, 3, ""), "e2e: chunk too short");
}

// Pins the message for each bad input and the order of the checks, since callers see the first
// fault when several are present.
TEST_F(ReplyTest, MalformedInputsAndTheirErrors) {
  const Reply r = make_reply(*engine_);
  const std::string ct = r.seal(0, "x");
  // server share
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share + "=", 0, ct), "e2e: server_share");
  EXPECT_EQ(open_error(r.request, r.session, "!!!!", 0, ct), "e2e: server_share");
  auto share = *quorvel::codec::base64url_decode(r.key.server_share);
  // Removing one byte leaves valid base64url, so the failure comes from the length check and
  // reports 1119, not a decoding fault.
  share.pop_back();
  EXPECT_EQ(open_error(r.request, r.session, quorvel::codec::base64url_encode(share), 0, ct),
            "transport: invalid share length: expected 1120, got 1119");
  // iv
  envelope::Envelope no_iv = r.request;
  no_iv.iv.reset();
  // The ciphertext is unreadable too, so the answer shows that the iv is examined before the
  // chunk.
  EXPECT_EQ(open_error(no_iv, r.session, r.key.server_share, 0, "%%% not base64"), "e2e: iv");
  envelope::Envelope bad_iv = r.request;
  bad_iv.iv = "abc=";
  EXPECT_EQ(open_error(bad_iv, r.session, r.key.server_share, 0, ct), "e2e: iv");
  // Decodes properly but to 16 bytes instead of 12, which separates the length error from the
  // decoding error above.
  bad_iv.iv = quorvel::codec::base64url_encode(std::vector<std::uint8_t>(16, 1));
  EXPECT_EQ(open_error(bad_iv, r.session, r.key.server_share, 0, ct), "e2e: iv len");
  // share checked before the iv
  EXPECT_EQ(open_error(no_iv, r.session, "x=", 0, ct), "e2e: server_share");
  // ciphertext
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share, 0, ct + "="), "e2e: chunk ciphertext");
  // The characters + and / belong to the standard base64 alphabet; the URL-safe one uses - and _
  // in their place.
  EXPECT_EQ(open_error(r.request, r.session, r.key.server_share, 0, "a+b/"), "e2e: chunk ciphertext");
  // low-order X25519 value in the share
  share = *quorvel::codec::base64url_decode(r.key.server_share);
  std::fill(share.begin() + 1088, share.end(), 0);
  EXPECT_EQ(open_error(r.request, r.session, quorvel::codec::base64url_encode(share), 0, ct),
            "transport: x25519 error: all-zero shared secret (low-order public key)");
}

// The engine id is part of the reply key, so dropping it from the request changes the derived key.
// Both make_reply_key() and kiv_open_response() substitute "engine-dev" for a missing id, and so
// still agree with each other.
TEST_F(ReplyTest, EngineIdFallsBackToEngineDev) {
  const Reply r = make_reply(*engine_);
  const std::string ct = r.seal(0, "x");
  envelope::Envelope without = r.request;
  without.engine_id.reset();
  EXPECT_EQ(open_error(without, r.session, r.key.server_share, 0, ct), "crypto: aead::Error");
  // A reply keyed for "engine-dev" opens with the envelope that lost its engine id.
  auto dev_key = make_reply_key(without);
  ASSERT_TRUE(dev_key);
  const std::string dev_ct = seal_stream_chunk(dev_key->key, r.iv, 0, bytes_of("dev"));
  auto pt = kiv_open_response(without, r.session, dev_key->server_share, 0, dev_ct);
  ASSERT_TRUE(pt) << pt.error().display();
  EXPECT_EQ(std::string(pt->begin(), pt->end()), "dev");
}

// A share made for another key pair is well formed and decapsulates without an error, but to an
// unrelated secret, so the tag is the first thing to disagree.
TEST_F(ReplyTest, AShareForAnotherSessionFailsOnlyAtTheTag) {
  const Reply r = make_reply(*engine_);
  const Reply other = make_reply(*engine_);
  EXPECT_EQ(open_error(r.request, other.session, r.key.server_share, 0, r.seal(0, "x")), "crypto: aead::Error");
}

TEST_F(ReplyTest, EveryFlippedByteFails) {
  const Reply r = make_reply(*engine_);
  const std::string ct = r.seal(7, R"({"delta":"hello"})");
  for (std::size_t i = 0; i < test::decoded_size(ct); ++i) {
    ASSERT_EQ(open_error(r.request, r.session, r.key.server_share, 7, test::flip_decoded_byte(ct, i)),
              "crypto: aead::Error")
        << "chunk byte " << i;
  }
  for (std::size_t i = 0; i < 1120; ++i) {
    // ASSERT ends the test at the first surviving flip instead of reporting up to 1120 failures.
    ASSERT_EQ(open_error(r.request, r.session, test::flip_decoded_byte(r.key.server_share, i), 7, ct),
              "crypto: aead::Error")
        << "share byte " << i;
  }
  for (std::size_t i = 4; i < 12; ++i) {  // iv bytes 0..3 are not used on the reply side
    envelope::Envelope e = r.request;
    e.iv = test::flip_decoded_byte(*r.request.iv, i);
    ASSERT_EQ(open_error(e, r.session, r.key.server_share, 7, ct), "crypto: aead::Error") << "iv byte " << i;
  }
  envelope::Envelope e = r.request;
  e.iv = test::flip_decoded_byte(*r.request.iv, 0);
  // Byte 0 is replaced by the sequence number when the nonce is built, so the altered iv still
  // gives the nonce used for sealing.
  EXPECT_EQ(open_text(Reply{r.session, e, r.key, r.iv}, 7, ct), R"({"delta":"hello"})");
  // The unary plus turns each lambda into a plain function pointer, giving the list elements one
  // common type to loop over. kid, nonce and engine_id all feed the key, so a single added
  // character breaks opening.
  for (auto change : {+[](envelope::Envelope& x) { x.kid += "x"; }, +[](envelope::Envelope& x) { x.nonce += "x"; },
                      +[](envelope::Envelope& x) { *x.engine_id += "x"; }}) {
    envelope::Envelope changed = r.request;
    change(changed);
    EXPECT_EQ(open_error(changed, r.session, r.key.server_share, 7, ct), "crypto: aead::Error");
  }
}

// kiv_open_response() takes the session as const, and this test holds it to working from several
// threads without a lock. The chunks are sealed beforehand, so the threads share read-only data
// apart from the counter.
TEST_F(ReplyTest, OneSharedSessionOpensChunksOnManyThreadsAtOnce) {
  const Reply r = make_reply(*engine_);
  auto session = std::make_shared<const ClientResponseSession>(r.session);  // as the session table holds it
  std::vector<std::string> chunks;
  for (std::uint32_t seq = 0; seq < 16; ++seq) chunks.push_back(r.seal(seq, "chunk-" + std::to_string(seq)));
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop variable changes while threads start; the remaining
    // locals are captured by reference and outlive the threads thanks to the joins below.
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 16; ++i) {
        // Starts each thread at a different chunk: thread 3 goes 3, 4 up to 15, then 0, 1, 2.
        // Different numbers are thus likely to be opened at the same time.
        const std::uint32_t seq = (i + static_cast<std::uint32_t>(t)) % 16;
        auto pt = kiv_open_response(r.request, *session, r.key.server_share, seq, chunks[seq]);
        if (pt && std::string(pt->begin(), pt->end()) == "chunk-" + std::to_string(seq)) ++opened;
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads times 16 chunks makes 128; a lower count means that some opening failed or returned
  // another chunk's text.
  EXPECT_EQ(opened.load(), 8 * 16);
}

}  // namespace
}  // namespace kiv::e2e

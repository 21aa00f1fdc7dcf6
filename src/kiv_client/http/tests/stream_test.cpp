/*
 * Tests the streamed POST, its events and its cancelling, against the test server. A Script
 * describes the reply and can hold back the head, single pieces or the end under named keys, and a
 * Recorder collects the events and can open those gates as pieces are handled. Tests that cancel
 * run the stream on a second thread and wait on a promise for a known point, so they need no
 * sleeps. Stream registry and server are shared by the whole process, which is why ids and gate
 * names come from fresh_id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "kiv_client/http/kiv_http.hpp"
#include "test_server.hpp"

namespace quorvel::kiv_client {
namespace {

using testing::TestServer;
using testing::to_hex;

std::string fresh_id(const std::string& stem) {
  // One counter serves all stems, so no two calls in a run give the same number, and a cancel left
  // pending by one test cannot hit the stream of another.
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(counter++);
}

// Builds the reply description that "/script" reads from the request body. Empty hold and gate
// names are sent as null, which means no waiting.
struct Script {
  int status = 200;
  TextPairs headers;
  std::vector<std::string> pieces;
  std::string gate;  // each piece after the first waits for "<gate>-<i>"
  std::string hold_head;
  std::string hold_end;

  KivHttpPostRequest request() const {
    Json doc = Json::object();
    doc["status"] = status;
    doc["headers"] = Json::array();
    for (auto& [k, v] : headers) doc["headers"].push_back({k, v});
    doc["pieces"] = Json::array();
    for (auto& p : pieces) doc["pieces"].push_back(to_hex(p));
    doc["gate"] = gate.empty() ? Json(nullptr) : Json(gate);
    doc["hold_head"] = hold_head.empty() ? Json(nullptr) : Json(hold_head);
    doc["hold_end"] = hold_end.empty() ? Json(nullptr) : Json(hold_end);
    return KivHttpPostRequest{TestServer::instance().url("/script"), {}, doc.dump()};
  }
};

// Collects events. With a gate, handling body piece i (1-based) opens piece i of the
// server script, so every piece arrives as its own network read.
class Recorder {
 public:
  explicit Recorder(std::string gate = "") : gate_(std::move(gate)) {
    if (!gate_.empty()) {
      // The counter is raised first, so handling the first piece releases "<gate>-1", the key on
      // which the second piece waits. The callback keeps a pointer to this recorder, which must
      // therefore stay at its address while a stream uses it.
      observer_.piece_handled = [this] { TestServer::instance().release(gate_ + "-" + std::to_string(++pieces_)); };
    }
  }
  StreamEventSink sink() {
    return [this](const Json& event) -> Status {
      {
        // The stream may run on another thread than the test, so the list is locked on both sides.
        // The lock ends before on_event runs, which lets that callback call events() without a
        // deadlock.
        std::lock_guard lock(mutex_);
        events_.push_back(event);
      }
      if (on_event) on_event(event);
      return {};
    };
  }
  const StreamObserver* observer() const { return &observer_; }
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Has to be set before the stream starts, because the sink reads it without the lock.
  std::function<void(const Json&)> on_event;

 private:
  std::string gate_;
  std::mutex mutex_;
  std::vector<Json> events_;
  StreamObserver observer_;
  int pieces_ = 0;
};

// A null content type stands for a reply without a usable Content-Type header.
Json started(int status, Json content_type) {
  return Json{{"type", "started"}, {"data", Json{{"status", status}, {"contentType", std::move(content_type)}}}};
}
Json chunk(const std::string& text) { return Json{{"type", "chunk"}, {"data", text}}; }
Json done() { return Json{{"type", "done"}}; }

// The pieces as the server sends them, next to the texts the sink should get; the two differ where
// a character is split.
struct BodyCase {
  const char* name;
  int status;
  std::vector<std::string> pieces;
  std::vector<std::string> chunks;  // expected chunk texts
  const char* error;                // empty: ends with "done"
};

class StreamBody : public ::testing::TestWithParam<BodyCase> {};

// The gate makes each piece a network read of its own. Without it, neighbouring pieces could
// arrive together and the chunk boundaries would vary from run to run.
TEST_P(StreamBody, EventsInOrder) {
  const auto& c = GetParam();
  const std::string gate = fresh_id("gate");
  Script s;
  s.status = c.status;
  s.headers = {{"Content-Type", "text/event-stream"}};
  s.pieces = c.pieces;
  s.gate = gate;
  Recorder recorder(gate);
  Status st = kiv_http_post_stream(s.request(), fresh_id("body"), recorder.sink(), recorder.observer());

  std::vector<Json> expected{started(c.status, "text/event-stream")};
  for (const auto& text : c.chunks) expected.push_back(chunk(text));
  if (*c.error == '\0') {
    EXPECT_TRUE(st.ok()) << st.error_message();
    expected.push_back(done());
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error_message(), c.error);
    // Pieces after the fault are never asked for; open their gates so the server ends.
    for (std::size_t i = 1; i < c.pieces.size(); ++i) TestServer::instance().release(gate + "-" + std::to_string(i));
  }
  EXPECT_EQ(recorder.events(), expected);
}

// A split character is held back until its last byte arrives. In the emoji case the first two
// pieces give no event at all and the third releases F0 9F 98 80 with the "!" as one chunk. A
// character still incomplete at the end becomes a replacement character and the stream succeeds,
// but a byte that cannot be valid ends it after the good text before it. Error statuses stream
// like any other.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamBody,
    ::testing::Values(
        BodyCase{"empty_body", 200, {}, {}, ""},
        BodyCase{"ascii_pieces", 200, {"hello ", "world"}, {"hello ", "world"}, ""},
        BodyCase{"euro_split_after_first_byte", 200, {"a\xE2", "\x82\xAC" "b"}, {"a", "\xE2\x82\xAC" "b"}, ""},
        BodyCase{"euro_split_after_second_byte", 200, {"a\xE2\x82", "\xAC"}, {"a", "\xE2\x82\xAC"}, ""},
        BodyCase{"emoji_over_three_pieces", 200, {"\xF0\x9F", "\x98", "\x80!"}, {"\xF0\x9F\x98\x80!"}, ""},
        BodyCase{"ends_inside_a_character", 200, {"ab\xE2\x82"}, {"ab", "\xEF\xBF\xBD"}, ""},
        BodyCase{"invalid_byte_in_the_middle", 200, {"ab\xFF" "cd", "more"}, {"ab"}, "kiv_stream_invalid_utf8"},
        BodyCase{"invalid_after_split", 200, {"x\xE2", "\x28"}, {"x"}, "kiv_stream_invalid_utf8"},
        BodyCase{"not_found_streams_normally", 404, {"missing"}, {"missing"}, ""},
        BodyCase{"server_error_streams_normally", 500, {"boom"}, {"boom"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply line is bounded across network reads: one at the bound passes whole, one byte more
// ends the stream, and nothing of the line past the bound is passed on.
TEST(HttpPostStream, ReplyLinesAreBounded) {
  struct Row {
    const char* name;
    std::string tail;
    const char* error;
  };
  const std::string head = "{\"kiv_stream\":\"1.0\"}\n";
  // Two halves make exactly the bound, which relies on kMaxReplyLineBytes being even. The extra
  // "x" in the second row is then the single byte too many. The short first line shows that the
  // count starts again after a newline.
  const std::string half(kMaxReplyLineBytes / 2, 'x');
  for (const Row& row : {Row{"at_the_bound", "\nnext", ""}, Row{"one_byte_past", "x\nnext", "kiv_stream_line_too_large"}}) {
    SCOPED_TRACE(row.name);
    Script s;
    s.headers = {{"Content-Type", "application/kiv+json-stream"}};
    s.pieces = {head + half, half + row.tail};
    Recorder recorder;
    Status st = kiv_http_post_stream(s.request(), fresh_id("line"), recorder.sink(), recorder.observer());
    // This script has no gate, so the number and size of the chunks are open and just the joined
    // text can be compared.
    std::string forwarded;
    for (const auto& event : recorder.events()) {
      if (event["type"] == "chunk") forwarded += event["data"].get<std::string>();
    }
    const std::string body = head + half + half + row.tail;
    if (*row.error == '\0') {
      EXPECT_TRUE(st.ok()) << st.error_message();
      EXPECT_EQ(forwarded, body);
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error_message(), row.error);
      // How much got through before the failure depends on the network reads, so the test sets an
      // upper limit and requires the text to be an unchanged beginning of the body.
      EXPECT_LE(forwarded.size(), head.size() + kMaxReplyLineBytes);
      EXPECT_EQ(body.compare(0, forwarded.size(), forwarded), 0);
    }
  }
}

TEST(HttpPostStream, ContentTypeWithForeignByteIsNull) {
  Script s;
  s.headers = {{"Content-Type", "text/plain; x=\xC3\xA9"}};
  s.pieces = {"x"};
  Recorder recorder;
  // Called without an observer, which is optional.
  ASSERT_TRUE(kiv_http_post_stream(s.request(), fresh_id("ct"), recorder.sink()).ok());
  EXPECT_EQ(recorder.events().front(), started(200, nullptr));
}

TEST(HttpPostStream, RedirectToAnotherOriginIsRefusedBeforeAnythingIsSent) {
  const std::string elsewhere = "http://localhost:" + std::to_string(TestServer::instance().port()) + "/echo";
  Recorder recorder;
  Status st = kiv_http_post_stream(
      KivHttpPostRequest{TestServer::instance().url("/to?code=307&url=" + elsewhere), {}, "sealed"},
      fresh_id("redirect"), recorder.sink());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "redirect_blocked");
  // Not even "started" is sent for the redirect reply, so the sink sees nothing of a refused
  // redirect.
  EXPECT_TRUE(recorder.events().empty());
}

TEST(HttpPostStream, BlankRequestIdIsRefusedAndCancelIgnoresIt) {
  Recorder recorder;
  // E3 80 80 is the ideographic space U+3000, so the trimming covers Unicode white space and not
  // just ASCII.
  Status st = kiv_http_post_stream(Script{}.request(), " \t\xE3\x80\x80 ", recorder.sink());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "kiv_stream_request_id_required");
  kiv_http_post_stream_cancel("   ");
  // Had the blank cancel been stored, it would sit in the registry under the empty id.
  EXPECT_FALSE(is_stream_cancel_pending(""));
  EXPECT_TRUE(recorder.events().empty());
}

TEST(HttpPostStream, CancelBeforeTheStreamAbortsWithoutARequest) {
  const std::string id = fresh_id("early");
  // The padding shows that cancel and stream trim the id alike and meet under the same key.
  kiv_http_post_stream_cancel(" " + id + " ");
  EXPECT_TRUE(is_stream_cancel_pending(id));
  Recorder recorder;
  // Nothing listens on port 1: a request that went out would fail with the client's text.
  Status st = kiv_http_post_stream(KivHttpPostRequest{"http://127.0.0.1:1/", {}, ""}, id, recorder.sink());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "aborted");
  // The early cancel is used up by the stream it stopped, so a later stream with this id could
  // run.
  EXPECT_FALSE(is_stream_cancel_pending(id));
  EXPECT_FALSE(is_stream_registered(id));
  EXPECT_TRUE(recorder.events().empty());
}

TEST(HttpPostStream, CancelOfAnIdThatNeverStartsStaysPending) {
  const std::string id = fresh_id("never");
  kiv_http_post_stream_cancel(id);
  EXPECT_TRUE(is_stream_cancel_pending(id));
  // Asked twice on purpose: looking at the mark must not remove it.
  EXPECT_TRUE(is_stream_cancel_pending(id));
}

TEST(HttpPostStream, CancelWhileWaitingForTheHead) {
  const std::string id = fresh_id("head");
  Script s;
  s.hold_head = fresh_id("hold");
  s.pieces = {"never seen"};
  std::promise<void> waiting;
  StreamObserver observer;
  // Fires when the request is waiting for its reply head, by which time the id is registered. A
  // promise can be set once, so a second call of this hook would throw.
  observer.waiting_for_head = [&] { waiting.set_value(); };
  Recorder recorder;
  auto stream = std::async(std::launch::async, [&] { return kiv_http_post_stream(s.request(), id, recorder.sink(), &observer); });
  waiting.get_future().wait();
  EXPECT_TRUE(is_stream_registered(id));
  kiv_http_post_stream_cancel(id);
  Status st = stream.get();
  // Released after the stream has ended, so the held reply could not have finished it instead of
  // the cancel.
  TestServer::instance().release(s.hold_head);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "aborted");
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_FALSE(is_stream_registered(id));
  // The running stream took the cancel directly; nothing may be left over to abort a later one.
  EXPECT_FALSE(is_stream_cancel_pending(id));
}

TEST(HttpPostStream, CancelInTheMiddleOfTheBody) {
  const std::string id = fresh_id("middle");
  Script s;
  s.pieces = {"first", "second"};
  // No observer is passed, so nobody opens this gate while the stream runs and "second" cannot
  // arrive before the cancel.
  s.gate = fresh_id("never-opened");
  std::promise<void> first_chunk;
  Recorder recorder;
  recorder.on_event = [&](const Json& event) {
    // Ignores "started" and reacts to the first chunk; as just one piece gets through, the promise
    // is set once.
    if (event["type"] == "chunk") first_chunk.set_value();
  };
  auto stream = std::async(std::launch::async, [&] { return kiv_http_post_stream(s.request(), id, recorder.sink()); });
  first_chunk.get_future().wait();
  kiv_http_post_stream_cancel(id);
  Status st = stream.get();
  TestServer::instance().release(s.gate + "-1");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "aborted");
  EXPECT_EQ(recorder.events(), (std::vector<Json>{started(200, nullptr), chunk("first")}));
  EXPECT_FALSE(is_stream_registered(id));
}

// Registering the second stream drops the first one's sender, which ends the first as aborted
// without a cancel call. On its way out the first unregisters by id alone and so removes the entry
// of the second, which then ends the same way.
TEST(HttpPostStream, SameIdReplacesTheRunningStreamAndBothEndAborted) {
  const std::string id = fresh_id("twice");
  Script first;
  first.pieces = {"one", "two"};
  first.gate = fresh_id("first-gate");
  std::promise<void> first_chunk;
  Recorder first_recorder;
  first_recorder.on_event = [&](const Json& event) {
    if (event["type"] == "chunk") first_chunk.set_value();
  };
  auto a = std::async(std::launch::async, [&] { return kiv_http_post_stream(first.request(), id, first_recorder.sink()); });
  // Makes sure the first stream is registered and running before the second takes over its id.
  first_chunk.get_future().wait();

  Script second;
  // Holds the second stream before its head, so it cannot complete before the first has gone.
  second.hold_head = fresh_id("second-hold");
  Recorder second_recorder;
  auto b = std::async(std::launch::async, [&] { return kiv_http_post_stream(second.request(), id, second_recorder.sink()); });
  Status sa = a.get();
  Status sb = b.get();
  TestServer::instance().release(first.gate + "-1");
  TestServer::instance().release(second.hold_head);
  ASSERT_FALSE(sa.ok());
  EXPECT_EQ(sa.error_message(), "aborted");
  ASSERT_FALSE(sb.ok());
  EXPECT_EQ(sb.error_message(), "aborted");
  EXPECT_FALSE(is_stream_registered(id));
}

TEST(HttpPostStream, SinkFailureEndsTheStreamWithItsText) {
  Script s;
  s.pieces = {"x"};
  // The sink refuses the very first event, "started", and its text becomes the result of the call.
  Status st = kiv_http_post_stream(s.request(), fresh_id("sink"),
                                   [](const Json&) -> Status { return make_error("channel closed"); });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "channel closed");
}

TEST(HttpPostStream, ClientFailurePassesItsTextAndUnregisters) {
  const std::string id = fresh_id("refused");
  Recorder recorder;
  Status st = kiv_http_post_stream(KivHttpPostRequest{"http://127.0.0.1:1/", {}, ""}, id, recorder.sink());
  ASSERT_FALSE(st.ok());
  // A failed connection must be distinguishable from a cancel, so its text may not be "aborted".
  EXPECT_NE(st.error_message(), "aborted");
  EXPECT_FALSE(is_stream_registered(id));
  EXPECT_TRUE(recorder.events().empty());
}

// Streams with an even number are cancelled after their first chunk and those with an odd number
// run to the end, all at the same time. This shows that a cancel reaches its own stream and leaves
// the others alone.
TEST(HttpPostStream, ManyStreamsSideBySideWithCancels) {
  constexpr int kStreams = 8;
  std::vector<std::future<Status>> runs;
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<std::string> ids;
  std::vector<std::string> gates;
  // Created at full size before any stream starts, because the callbacks hold a reference to the
  // vector and use its elements from other threads.
  std::vector<std::promise<void>> first_chunks(kStreams);
  for (int i = 0; i < kStreams; ++i) {
    ids.push_back(fresh_id("many"));
    gates.push_back(fresh_id("many-gate"));
    const bool cancelled = i % 2 == 0;
    // Streams that finish open their own gates; cancelled ones wait for the cancel.
    recorders.push_back(std::make_unique<Recorder>(cancelled ? "" : gates.back()));
    recorders.back()->on_event = [&first_chunks, i](const Json& event) {
      // Limited to the text "a", since the later chunks "b" and "c" would set the promise again
      // and throw.
      if (event["type"] == "chunk" && event["data"] == "a") first_chunks[i].set_value();
    };
    Script s;
    s.pieces = {"a", "b", "c"};
    s.gate = gates.back();
    // Script and id are copied, as the loop moves on while the stream runs and ids may reallocate.
    // The recorder pointer stays valid because each recorder lives in its own allocation.
    runs.push_back(std::async(std::launch::async, [s, id = ids.back(), rec = recorders.back().get()] {
      return kiv_http_post_stream(s.request(), id, rec->sink(), rec->observer());
    }));
  }
  for (int i = 0; i < kStreams; i += 2) {
    first_chunks[i].get_future().wait();
    kiv_http_post_stream_cancel(ids[i]);
  }
  for (int i = 0; i < kStreams; ++i) {
    Status st = runs[i].get();
    if (i % 2 == 0) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error_message(), "aborted");
      // The pieces "b" and "c" of a cancelled stream still wait at the server; opening both gates
      // lets it finish.
      TestServer::instance().release(gates[i] + "-1");
      TestServer::instance().release(gates[i] + "-2");
    } else {
      EXPECT_TRUE(st.ok()) << st.error_message();
      EXPECT_EQ(recorders[i]->events().back(), done());
    }
    // Both ways of ending, completed and cancelled, must leave no entry behind.
    EXPECT_FALSE(is_stream_registered(ids[i]));
  }
}

}  // namespace
}  // namespace quorvel::kiv_client

// The dispatcher end to end without a window: selection by exact name, argument order,
// bodies that are not built, states that are not registered, async answers.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/commands/all_commands.hpp"
#include "app/dispatcher/catalogue.hpp"
#include "app/dispatcher/dispatcher.hpp"
#include "recording_reply.hpp"

namespace quorvel::app {
namespace {

// Sends calls through InvokeDispatcher and inspects two separate outcomes: the returned flag,
// which says whether the command was taken, and the answer recorded by the reply object. A taken
// call may be answered later from another thread, so the tests wait on the reply before judging
// it. Bodies are bound by command name in a CommandBodies table shared with the dispatcher, and
// states are registered by name in the app handle. Many bodies capture locals of their test by
// reference, so a test must wait for its answers before those locals go away. The number held here
// is what a body returns to prove that it reached the registered state.
struct FakeState {
  int value = 7;
};

class DispatchTest : public ::testing::Test {
 protected:
  // Returns the reply at once, answered or not. The reply is shared between the request and the
  // caller, so it stays usable after the request has been moved into the dispatcher.
  std::shared_ptr<testing::RecordingReply> call(const InvokeDispatcher& dispatcher, std::string name,
                                                shell::Payload payload, bool* taken = nullptr) {
    auto reply = std::make_shared<testing::RecordingReply>();
    shell::InvokeRequest request{std::move(name), std::move(payload), reply, app_, nullptr};
    const bool t = dispatcher(std::move(request));
    if (taken) *taken = t;
    return reply;
  }
  // GoogleTest builds a new fixture for each test, so a state registered in one test is not seen
  // by the next.
  std::shared_ptr<testing::TestAppHandle> app_ = std::make_shared<testing::TestAppHandle>();
  std::shared_ptr<AsyncRuntime> runtime_ = std::make_shared<AsyncRuntime>();
};

// The totals are tied together: 57 sync and 2 blocking commands leave 6 of 65 for other execution
// kinds. Adding or removing a command, or changing its kind, means updating these numbers. The set
// drops repeats, so a duplicated name makes its size fall below 65.
TEST(Catalogue, HoldsSixtyFiveUniqueCommandsWithTheirExecutionKinds) {
  auto all = command_catalogue();
  ASSERT_EQ(all.size(), 65u);
  std::set<std::string_view> names;
  int sync = 0, blocking = 0;
  for (const auto& c : all) {
    names.insert(c.name);
    EXPECT_GE(c.name.size(), 13u) << c.name;
    EXPECT_LE(c.name.size(), 40u) << c.name;
    // The comparison adds 1 when it holds and 0 otherwise.
    sync += c.exec == ExecKind::sync;
    blocking += c.exec == ExecKind::async_blocking;
  }
  EXPECT_EQ(names.size(), 65u);
  EXPECT_EQ(sync, 57);
  EXPECT_EQ(blocking, 2);
}

// A catalogue entry whose body was never bound fails here under its own name, instead of surfacing
// at run time as a command that is not available.
TEST(Catalogue, EveryCommandHasItsBodyInThisBuild) {
  auto bodies = make_command_bodies();
  for (const auto& c : command_catalogue()) EXPECT_NE(bodies->body(c.name), nullptr) << c.name;
}

// The near misses are a capital letter, a trailing space, an empty name and a bare prefix. Each
// must return false and leave the reply untouched, so that an untaken call has not already been
// answered.
TEST_F(DispatchTest, SelectsByExactNameOnly) {
  InvokeDispatcher dispatcher(std::make_shared<CommandBodies>(), runtime_);
  for (const char* name : {"Desktop_get_chat_root", "desktop_get_chat_root ", "", "desktop_get_chat"}) {
    bool taken = true;
    auto reply = call(dispatcher, name, Json::object(), &taken);
    EXPECT_FALSE(taken) << name;
    EXPECT_FALSE(reply->answered()) << name;
  }
  // No body is bound in this dispatcher, yet the call is taken: the catalogue decides that, not
  // the table of bodies.
  bool taken = false;
  auto reply = call(dispatcher, "desktop_get_chat_root", Json::object(), &taken);
  EXPECT_TRUE(taken);
}

// Both calls go to a command with no body. The first also lacks its key and gets the argument
// error, which shows that arguments are read before the missing body is noticed.
TEST_F(DispatchTest, CommandsWithoutABodyAnswerThatTheyAreNotAvailableAfterReadingArguments) {
  InvokeDispatcher dispatcher(std::make_shared<CommandBodies>(), runtime_);
  auto missing = call(dispatcher, "desktop_get_chat_messages", Json::object());
  EXPECT_EQ(missing->wait(), std::make_pair(false, std::string("invalid args `chatId` for command "
                                                                "`desktop_get_chat_messages`: command "
                                                                "desktop_get_chat_messages missing required key chatId")));
  auto ok_args = call(dispatcher, "desktop_get_chat_messages", Json{{"chatId", "c"}});
  EXPECT_EQ(ok_args->wait().second, "desktop_get_chat_messages is not available in this build");
}

// Both role and timestamp have the wrong type here, and only role is reported: reading stops at
// the first failure. The counter shows that the body was not entered with half its arguments.
TEST_F(DispatchTest, FirstFailingKeyInCatalogueOrderWinsAndTheBodyDoesNotRun) {
  auto bodies = std::make_shared<CommandBodies>();
  int runs = 0;
  bodies->bind("desktop_add_chat_message", [&](CommandCall&) -> CommandResult {
    ++runs;
    return Json(nullptr);
  });
  InvokeDispatcher dispatcher(bodies, runtime_);
  auto reply = call(dispatcher, "desktop_add_chat_message",
                    Json{{"chatId", "c"}, {"role", 5}, {"timestamp", 1.5}, {"content", "x"}});
  EXPECT_EQ(reply->wait().second,
            "invalid args `role` for command `desktop_add_chat_message`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(runs, 0);
}

// Covers the ways a value can be absent. A null path has no value, a missing
// categoryAutoAtUserTurns falls back to -1, and an explicit false for manual survives
// value_or(true), so false is not confused with absent. The unknown key app is ignored. The result
// is compared as text, which also fixes the order of its keys.
TEST_F(DispatchTest, BodiesReceiveTheirValuesAndTheirResultAsJson) {
  auto bodies = std::make_shared<CommandBodies>();
  bodies->bind("desktop_set_chat_category_path", [](CommandCall& c) -> CommandResult {
    return Json{{"chat", c.text("chatId")},
                {"path", c.optional_texts("path").has_value()},
                {"manual", c.optional_boolean("manual").value_or(true)},
                {"turns", c.optional_i32("categoryAutoAtUserTurns").value_or(-1)}};
  });
  // An error becomes a rejection carrying the bare text, without JSON quotes, whereas a null
  // result resolves as the text null.
  bodies->bind("desktop_delete_chat", [](CommandCall&) -> CommandResult { return make_error("chat not found"); });
  bodies->bind("desktop_pick_chat_root", [](CommandCall&) -> CommandResult { return Json(nullptr); });
  InvokeDispatcher dispatcher(bodies, runtime_);
  auto r1 = call(dispatcher, "desktop_set_chat_category_path",
                 Json{{"chatId", "c"}, {"path", nullptr}, {"manual", false}, {"app", "ignored"}});
  EXPECT_EQ(r1->wait(), std::make_pair(true, std::string(R"({"chat":"c","path":false,"manual":false,"turns":-1})")));
  auto r2 = call(dispatcher, "desktop_delete_chat", Json{{"chatId", "c"}});
  EXPECT_EQ(r2->wait(), std::make_pair(false, std::string("chat not found")));
  // A command that reads no key runs whatever the payload holds, bytes included.
  auto r3 = call(dispatcher, "desktop_pick_chat_root", shell::BytePayload{0xff});
  EXPECT_EQ(r3->wait(), std::make_pair(true, std::string("null")));
  // The reply keeps its first answer but counts later ones too, so a second answer would show only
  // here.
  EXPECT_EQ(r3->answers(), 1);
}

TEST_F(DispatchTest, UnregisteredStateIsReportedAndRegisteredStateReachesTheBody) {
  auto bodies = std::make_shared<CommandBodies>();
  // The first call has neither state nor body, and the state is what gets reported. The dispatcher
  // shares the table of bodies, so the body bound further down is found without building a new
  // dispatcher.
  InvokeDispatcher dispatcher(bodies, runtime_);
  auto r1 = call(dispatcher, "kiv_client_active_session_count", Json::object());
  EXPECT_EQ(r1->wait().second,
            "state not managed for field `state` on command `kiv_client_active_session_count`. The state must be "
            "registered before this command is used.");
  // The registry key is the text KivClientState while the stored object is a FakeState; the body
  // must ask for the stored type.
  app_->states_.manage("KivClientState", std::make_shared<FakeState>());
  bodies->bind("kiv_client_active_session_count",
               [](CommandCall& c) -> CommandResult { return Json(c.state<FakeState>().value); });
  auto r2 = call(dispatcher, "kiv_client_active_session_count", Json::object());
  EXPECT_EQ(r2->wait().second, "7");
}

// Being taken says nothing about success: the call returns true although its arguments are bad,
// and the error arrives through the reply. Both payloads lack a required key, so the real bodies
// are not run.
TEST_F(DispatchTest, AsynchronousCommandsTakeTheCallAndAnswerFromATask) {
  InvokeDispatcher dispatcher(make_command_bodies(), runtime_);
  bool taken = false;
  auto reply = call(dispatcher, "desktop_passkey_start_registration", Json::object(), &taken);
  EXPECT_TRUE(taken);
  EXPECT_EQ(reply->wait().second,
            "invalid args `optionsJson` for command `desktop_passkey_start_registration`: command "
            "desktop_passkey_start_registration missing required key optionsJson");
  auto snp = call(dispatcher, "desktop_verify_snp_with_collateral", Json{{"quoteB64", "x"}});
  EXPECT_EQ(snp->wait().second,
            "invalid args `vcekDerB64` for command `desktop_verify_snp_with_collateral`: command "
            "desktop_verify_snp_with_collateral missing required key vcekDerB64");
}

// The paged chat listing reads the disk off the window's thread, one page at a time, in order,
// on a thread that a waiting MCP call does not hold.
TEST_F(DispatchTest, ChatListingPagesRunOffTheCallingThreadInOrder) {
  auto bodies = std::make_shared<CommandBodies>();
  // Guards the list because the body runs on a thread other than the test's. The test reads it
  // without the lock only after both answers have arrived.
  std::mutex lock;
  std::vector<std::pair<std::string, std::thread::id>> ran;
  bodies->bind("desktop_list_chat_summary_page", [&](CommandCall& c) -> CommandResult {
    const std::lock_guard guard(lock);
    // A null cursor has no value and is recorded as first, which tells the opening page from the
    // one at L:100.
    ran.emplace_back(c.optional_text("cursor").value_or("first"), std::this_thread::get_id());
    return Json{{"limit", c.optional_i32("limit").value_or(0)}};
  });
  InvokeDispatcher dispatcher(bodies, runtime_);
  auto first = call(dispatcher, "desktop_list_chat_summary_page", Json{{"cursor", nullptr}, {"limit", 100}});
  auto second = call(dispatcher, "desktop_list_chat_summary_page", Json{{"cursor", "L:100"}, {"limit", 500}});
  EXPECT_EQ(first->wait(), std::make_pair(true, std::string(R"({"limit":100})")));
  EXPECT_EQ(second->wait(), std::make_pair(true, std::string(R"({"limit":500})")));
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].first, "first");
  EXPECT_EQ(ran[1].first, "L:100");
  EXPECT_NE(ran[0].second, std::this_thread::get_id());
}

// Each local MCP server has a lane of its own: a request that waits on one server holds up no
// request to another, while the requests to one server still run one at a time, in order.
TEST_F(DispatchTest, McpStdioCallsRunOnOneLaneForEachSession) {
  // The body bound here does not use this state; it is registered so that a missing state cannot
  // answer in the body's place.
  app_->states_.manage("McpState", std::make_shared<FakeState>());
  auto bodies = std::make_shared<CommandBodies>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex lock;
  std::vector<std::string> ran;
  bodies->bind("mcp_stdio_rpc", [&](CommandCall& c) -> CommandResult {
    const std::string id = c.text("sessionId") + "/" + c.json("message")["n"].dump();
    // The wait must come before the lock. Holding the lock while blocked would stop quick/1 at the
    // same mutex, and the test would hang.
    if (id == "slow/1") released.wait();
    const std::lock_guard guard(lock);
    ran.push_back(id);
    return Json(id);
  });
  InvokeDispatcher dispatcher(bodies, runtime_);
  auto rpc = [&](const char* session, int n) {
    return call(dispatcher, "mcp_stdio_rpc", Json{{"sessionId", session}, {"message", Json{{"n", n}}}});
  };
  auto slow_first = rpc("slow", 1);
  auto slow_second = rpc("slow", 2);
  auto quick = rpc("quick", 1);
  // This wait comes before the release on purpose: if both sessions shared a lane, quick/1 would
  // sit behind slow/1 and never answer.
  EXPECT_EQ(quick->wait(), std::make_pair(true, std::string(R"("quick/1")")));
  // Not a race: slow/1 cannot finish before the release, and slow/2 is queued behind it. These
  // checks do not end the test on failure, so the release below is still reached.
  EXPECT_FALSE(slow_first->answered());
  EXPECT_FALSE(slow_second->answered());
  release.set_value();
  EXPECT_EQ(slow_second->wait().second, R"("slow/2")");
  EXPECT_EQ(slow_first->wait().second, R"("slow/1")");
  EXPECT_EQ(ran, (std::vector<std::string>{"quick/1", "slow/1", "slow/2"}));
}

}  // namespace
}  // namespace quorvel::app

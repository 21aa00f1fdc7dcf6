// MCP stdio sessions against real peers: the reference "everything" server, and a scripted
// JSON-RPC peer (fixtures/scripted_peer.mjs) for edge cases no real server shows on demand.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "mcp.hpp"

namespace {

using quorvel::mcp::Json;
using quorvel::mcp::McpOptions;
using quorvel::mcp::McpState;

// The next three paths are built from this one. Globals in one source file are initialised in the
// order they stand, so it has to stay first.
const std::string kSourceDir = QUORVEL_SOURCE_DIR;
const std::string kEverything =
    kSourceDir + "/tools/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
const std::string kFilesystem =
    kSourceDir + "/tools/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js";
const std::string kScriptedPeer = kSourceDir + "/src/mcp/tests/fixtures/scripted_peer.mjs";

// Signal 0 delivers nothing and only asks whether the pid exists. A child that has exited but has
// not been waited for still exists, so this turns true only once the child has been reaped. A kill
// refused for any reason other than ESRCH counts as not gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The id is taken as Json because the tests also send null, text and object ids, each of which a
// reply has to match. Params left out become an empty object, not null.
Json request(Json id, const std::string& method, Json params = Json::object()) {
  return Json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
}

// Leaving out the id member is what makes a JSON-RPC message a notification. An id of null would
// still be a request that waits for its reply.
Json notification(const std::string& method, Json params = Json::object()) {
  return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The first message of the MCP handshake. The tests against the real servers send it, wait for the
// reply and follow it with notifications/initialized before they call a tool.
Json initialize_request(int id) {
  return request(id, "initialize",
                 Json{{"protocolVersion", "2025-06-18"},
                      {"capabilities", Json::object()},
                      {"clientInfo", Json{{"name", "quorvel-test"}, {"version", "0"}}}});
}

class McpStdio : public ::testing::Test {
 protected:
  // Writing to a pipe whose reader is gone raises SIGPIPE, which by default would end the whole
  // test program. Once it is ignored the write fails with EPIPE instead, the "Broken pipe" text
  // that a later test accepts. The setting holds for the whole process.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(McpStdio, EverythingServerInitializeListCallAndStop) {
  McpState state;
  ASSERT_TRUE(state.start("everything", "node", {kEverything, "stdio"}, {}).ok());
  // Read while the session exists: after stop there is no pid left to ask for, and the check that
  // the child is gone needs it.
  const pid_t pid = *state.session_pid("everything");

  auto init = state.rpc("everything", initialize_request(1));
  ASSERT_TRUE(init.ok()) << init.error_message();
  EXPECT_EQ((*init)["id"], 1);
  EXPECT_TRUE((*init)["result"].contains("serverInfo"));

  // A notification is written and answered with null at once.
  auto initialized = state.rpc("everything", notification("notifications/initialized"));
  ASSERT_TRUE(initialized.ok()) << initialized.error_message();
  EXPECT_TRUE(initialized->is_null());

  auto tools = state.rpc("everything", request(2, "tools/list"));
  ASSERT_TRUE(tools.ok()) << tools.error_message();
  bool has_echo = false;
  for (const auto& tool : (*tools)["result"]["tools"]) has_echo |= tool["name"] == "echo";
  EXPECT_TRUE(has_echo);

  // The é takes two bytes in UTF-8, so this also shows that text beyond ASCII survives the way out
  // and back.
  auto echo = state.rpc("everything",
                        request(3, "tools/call", Json{{"name", "echo"}, {"arguments", Json{{"message", "héllo"}}}}));
  ASSERT_TRUE(echo.ok()) << echo.error_message();
  EXPECT_EQ((*echo)["result"]["content"][0]["text"], "Echo: héllo");

  state.stop("everything");
  EXPECT_FALSE(state.session_pid("everything").has_value());
  // There is no wait or retry here, so stop must have ended and reaped the child before it
  // returns.
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(state.rpc("everything", request(4, "tools/list")).error_message(), "mcp_stdio_not_started");
}

TEST_F(McpStdio, ServerThatDiesMidCallEndsTheCallAsClosed) {
  // Zero means disarmed. The hook swaps the pid for zero, so the handshake messages pass untouched
  // and one armed pid is killed once. It is declared before the state because the hook refers to
  // it for as long as the state lives.
  std::atomic<pid_t> kill_after_write{0};
  McpOptions options;
  options.on_request_written = [&](const std::string&) {
    if (const pid_t pid = kill_after_write.exchange(0)) ::kill(pid, SIGKILL);
  };
  McpState state(options);
  ASSERT_TRUE(state.start("s", "node", {kEverything, "stdio"}, {}).ok());
  ASSERT_TRUE(state.rpc("s", initialize_request(1)).ok());
  ASSERT_TRUE(state.rpc("s", notification("notifications/initialized")).ok());
  const pid_t pid = *state.session_pid("s");

  // Armed only after the handshake, so the next message written, the tool call below, sets off the
  // kill. The operation asked for runs long enough that no result can arrive first.
  kill_after_write = pid;
  auto call = state.rpc("s", request(2, "tools/call",
                                     Json{{"name", "trigger-long-running-operation"},
                                          {"arguments", Json{{"duration", 20}, {"steps", 2}}}}));
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error_message(), "mcp_stdio_closed");

  // The session stays until it is stopped and every later request fails: with the system's text
  // when the write meets the closed pipe, or as closed when the pipe's reader had not yet gone
  // (the kernel closes a killed child's descriptors a moment after its output ends).
  auto after = state.rpc("s", request(3, "tools/list"));
  ASSERT_FALSE(after.ok());
  const std::string& failure = after.error_message();
  EXPECT_TRUE(failure == "Broken pipe" || failure == "mcp_stdio_closed") << failure;
  state.stop("s");
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(McpStdio, CallThatTimesOutLeavesTheSessionUsable) {
  McpOptions options;
  // Short enough that the slow call below times out quickly, but also shorter than a server may
  // need to start, hence the retries around initialize.
  options.reply_timeout = std::chrono::milliseconds(400);
  McpState state(options);
  ASSERT_TRUE(state.start("s", "node", {kEverything, "stdio"}, {}).ok());
  // The server takes a moment to come up (seconds on a loaded machine); an early attempt may time
  // out, and its late reply (id 1) then answers the next attempt.
  auto init = state.rpc("s", initialize_request(1));
  // With 400 ms for each attempt, 150 retries give the server about 60 seconds to come up.
  for (int attempt = 0; !init.ok() && attempt < 150; ++attempt) init = state.rpc("s", initialize_request(1));
  ASSERT_TRUE(init.ok()) << init.error_message();
  ASSERT_TRUE(state.rpc("s", notification("notifications/initialized")).ok());

  // The operation lasts far longer than 400 ms, so this call has to time out. Should its reply for
  // id 2 turn up later, it does not match the id 3 used next and is passed over.
  auto slow = state.rpc("s", request(2, "tools/call",
                                     Json{{"name", "trigger-long-running-operation"},
                                          {"arguments", Json{{"duration", 30}, {"steps", 1}}}}));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error_message(), "mcp_stdio_timeout");

  // Same id on a retry: a reply that came late for an earlier attempt answers the next one.
  const auto echo_request = request(3, "tools/call", Json{{"name", "echo"}, {"arguments", Json{{"message", "x"}}}});
  auto echo = state.rpc("s", echo_request);
  // Only a timeout is worth another try. Any other error ends the loop at once and shows up in the
  // assertion below.
  for (int attempt = 0; !echo.ok() && echo.error_message() == "mcp_stdio_timeout" && attempt < 20; ++attempt) {
    echo = state.rpc("s", echo_request);
  }
  ASSERT_TRUE(echo.ok()) << echo.error_message();
  EXPECT_EQ((*echo)["result"]["content"][0]["text"], "Echo: x");
}

// One message to send and the result member its reply must carry; the name labels a failure in the
// test output.
struct ReplyCase {
  const char* name;
  Json message;
  Json expected_result;
};

TEST_F(McpStdio, ScriptedPeerReplyMatching) {
  const ReplyCase cases[] = {
      {"integer id is not answered by 1.0 nor by the text 1", request(1, "script/float-then-text-then-int"), "int"},
      {"null id waits for a null id", request(nullptr, "script/echo", Json{{"k", 1}}), Json{{"echoed", {{"k", 1}}}}},
      {"notifications, junk, blank lines and other ids are skipped; CR LF is a line end",
       request("abc", "script/noise-then-reply"), "mine"},
      {"object id matches member by member", request(Json{{"a", 1}, {"b", "x"}}, "script/echo", Json::array()),
       Json{{"echoed", Json::array()}}},
  };
  // One session serves all the cases in turn, so lines left over from one case must not upset the
  // next.
  McpState state;
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = state.rpc("p", c.message);
    ASSERT_TRUE(reply.ok()) << reply.error_message();
    EXPECT_EQ((*reply)["result"], c.expected_result);
  }
}

TEST_F(McpStdio, ReplyLineOfSeveralMegabytesIsReadWhole) {
  McpState state;
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  // 6 MiB is 6,291,456 bytes, far more than a pipe holds at a time, so the line arrives in many
  // pieces that have to be joined before it is parsed.
  auto reply = state.rpc("p", request(1, "script/big", Json{{"bytes", 6 * 1024 * 1024}}));
  ASSERT_TRUE(reply.ok()) << reply.error_message();
  EXPECT_EQ((*reply)["result"].get<std::string>().size(), 6u * 1024 * 1024);
}

TEST_F(McpStdio, ReplyNestedTooDeeplyFailsTheRequestAndTheSessionGoesOn) {
  McpState state;
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  auto deep = state.rpc("p", request(1, "script/deep", Json{{"levels", 120000}}));
  ASSERT_FALSE(deep.ok());
  // The column is part of the expected text: the parser has to give up near the start of the line
  // and not descend through all 120,000 levels.
  EXPECT_EQ(deep.error_message(), "recursion limit exceeded at line 1 column 161");
  auto fine = state.rpc("p", request(2, "script/deep", Json{{"levels", 100}}));
  ASSERT_TRUE(fine.ok()) << fine.error_message();
  // A hundred levels are 100 opening and 100 closing brackets, hence the 200 on top of the 34
  // characters around the result. Comparing lengths keeps the check independent of the order in
  // which dump writes the members.
  EXPECT_EQ(fine->dump().size(), std::string(R"({"jsonrpc":"2.0","id":2,"result":})").size() + 200);
}

TEST_F(McpStdio, LineLongerThanTheBoundEndsTheOutputWithItsOwnError) {
  McpOptions options;
  options.max_line_bytes = 1024 * 1024;
  // Long enough that the error seen below comes from the line bound and not from the reply time
  // running out.
  options.reply_timeout = std::chrono::seconds(60);
  McpState state(options);
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  // Three times the bound without a line feed: the request fails at once instead of
  // waiting out its timeout while the host buffers whatever the child writes.
  auto reply = state.rpc("p", request(1, "script/endless", Json{{"bytes", 3 * 1024 * 1024}}));
  EXPECT_EQ(reply.error_message(), "mcp_stdio_line_too_long");
  // The output has ended for good, and later requests get the original cause instead of a plain
  // closed error.
  EXPECT_EQ(state.rpc("p", request(2, "script/echo")).error_message(), "mcp_stdio_line_too_long");
}

TEST_F(McpStdio, LinesBetweenRequestsAreQueuedForTheNextRequest) {
  McpState state;
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  // While it answers id 5, the peer also writes a line that carries id 6, which nobody has asked
  // for yet.
  auto first = state.rpc("p", request(5, "script/late-line", Json{{"futureId", 6}}));
  ASSERT_TRUE(first.ok()) << first.error_message();
  EXPECT_EQ((*first)["result"], "ok");
  // The peer gives no answer of its own to script/silent, so only the line written earlier for id
  // 6 can complete this request.
  auto second = state.rpc("p", request(6, "script/silent"));
  ASSERT_TRUE(second.ok()) << second.error_message();
  EXPECT_EQ((*second)["result"], "queued early");
}

TEST_F(McpStdio, ChattyServerStaysBoundedAndAnswers) {
  McpOptions options;
  // The 20,000 lines sent below are far beyond this bound. A notification does not wait for
  // replies, so the lines can pile up before the next request starts to read. The reply to id 7
  // must still get through.
  options.max_queued_lines = 8;
  McpState state(options);
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  ASSERT_TRUE(state.rpc("p", notification("script/chatter", Json{{"lines", 20000}})).ok());
  auto reply = state.rpc("p", request(7, "script/echo", Json{{"after", "chatter"}}));
  ASSERT_TRUE(reply.ok()) << reply.error_message();
  EXPECT_EQ((*reply)["result"]["echoed"]["after"], "chatter");
}

TEST_F(McpStdio, OutputEndsOnALineThatIsNotUtf8OrWhenThePeerExits) {
  McpState state;
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
  // Sent as a notification so that the bad line belongs to no request. The request after it is the
  // one that finds the output ended.
  ASSERT_TRUE(state.rpc("p", notification("script/not-utf8")).ok());
  auto reply = state.rpc("p", request(9, "script/echo"));
  EXPECT_EQ(reply.error_message(), "mcp_stdio_closed");

  // The output of "p" has ended, so the exit case needs a session of its own.
  ASSERT_TRUE(state.start("q", "node", {kScriptedPeer}, {}).ok());
  EXPECT_EQ(state.rpc("q", request(1, "script/exit")).error_message(), "mcp_stdio_closed");
}

TEST_F(McpStdio, ChildThatDoesNotReadItsInputTimesOutInsteadOfBlocking) {
  McpOptions options;
  options.reply_timeout = std::chrono::milliseconds(300);
  McpState state(options);
  ASSERT_TRUE(state.start("deaf", "sleep", {"60"}, {}).ok());
  // sleep never reads its input, and 4 MiB is more than the pipe takes by default, so the write
  // itself cannot finish. The reply time therefore has to cover the writing as well as the wait
  // for an answer.
  const std::string big(4 * 1024 * 1024, 'a');
  auto reply = state.rpc("deaf", request(1, "x", Json{{"blob", big}}));
  EXPECT_EQ(reply.error_message(), "mcp_stdio_timeout");
}

TEST_F(McpStdio, StartReplacesStopsAndFails) {
  McpState state;
  ASSERT_TRUE(state.start("s", "sleep", {"60"}, {}).ok());
  const pid_t first = *state.session_pid("s");
  // Starting under an id already in use ends the old child before the call returns, which is why
  // the first pid can be checked at once.
  ASSERT_TRUE(state.start("s", "sleep", {"60"}, {}).ok());
  const pid_t second = *state.session_pid("s");
  EXPECT_NE(first, second);
  EXPECT_TRUE(process_gone(first));
  EXPECT_FALSE(process_gone(second));

  // A failed start (vetting or launch) leaves the running session alone.
  EXPECT_EQ(state.start("s", "/nonexistent/quorvel-mcp", {}, {}).error_message(), "No such file or directory");
  EXPECT_EQ(state.start("s", "bash", {}, {}).error_message(), "mcp_stdio_shell_rejected");
  // The same pid as before shows that neither failed start touched the running child.
  EXPECT_EQ(*state.session_pid("s"), second);

  state.stop("unknown");  // no error
  ASSERT_TRUE(state.start("t", "sleep", {"60"}, {}).ok());
  const pid_t third = *state.session_pid("t");
  state.stop_all();
  EXPECT_TRUE(process_gone(second));
  EXPECT_TRUE(process_gone(third));
}

TEST_F(McpStdio, EnvironmentEntriesReachTheChild) {
  McpState state;
  ASSERT_TRUE(state.start("e", "node", {kEverything, "stdio"}, {{"QUORVEL_MCP_TEST", "value-1"}}).ok());
  ASSERT_TRUE(state.rpc("e", initialize_request(1)).ok());
  ASSERT_TRUE(state.rpc("e", notification("notifications/initialized")).ok());
  // The tool returns the server's own environment as text, so finding the value there proves that
  // the entry reached the child process.
  auto env = state.rpc("e", request(2, "tools/call", Json{{"name", "get-env"}, {"arguments", Json::object()}}));
  ASSERT_TRUE(env.ok()) << env.error_message();
  EXPECT_NE((*env)["result"]["content"][0]["text"].get<std::string>().find("value-1"), std::string::npos);
}

TEST_F(McpStdio, FilesystemServerReadsOnlyInsideItsFolder) {
  namespace fs = std::filesystem;
  // The pid in the name keeps test programs running at the same time apart. remove_all clears what
  // an earlier run with the same pid may have left.
  const fs::path dir = fs::temp_directory_path() / ("quorvel-mcp-fs-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "allowed");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the server is started.
  std::ofstream(dir / "allowed" / "hello.txt") << "hi there";
  std::ofstream(dir / "secret.txt") << "no";
  // The temporary folder may be reached through a symbolic link. Resolving it gives the server and
  // the later read request the same form of the path.
  const fs::path allowed = fs::canonical(dir / "allowed");

  McpState state;
  ASSERT_TRUE(state.start("fs", "node", {kFilesystem, allowed.string()}, {}).ok());
  auto init = state.rpc("fs", initialize_request(1));
  ASSERT_TRUE(init.ok()) << init.error_message();
  ASSERT_TRUE(state.rpc("fs", notification("notifications/initialized")).ok());
  auto read = state.rpc("fs", request(2, "tools/call",
                                      Json{{"name", "read_text_file"},
                                           {"arguments", Json{{"path", (allowed / "hello.txt").string()}}}}));
  ASSERT_TRUE(read.ok()) << read.error_message();
  EXPECT_EQ((*read)["result"]["content"][0]["text"], "hi there");
  auto refused = state.rpc("fs", request(3, "tools/call",
                                         Json{{"name", "read_text_file"},
                                              {"arguments", Json{{"path", (dir / "secret.txt").string()}}}}));
  // The refusal arrives as an ordinary reply whose result has isError set, so the rpc call itself
  // succeeds.
  ASSERT_TRUE(refused.ok()) << refused.error_message();
  EXPECT_EQ((*refused)["result"]["isError"], true);
  state.stop_all();
  fs::remove_all(dir);
}

TEST_F(McpStdio, ASlowServerHoldsUpNoOtherServer) {
  McpOptions options;
  options.reply_timeout = std::chrono::seconds(120);
  std::promise<void> slow_written;
  // Setting a promise twice throws, so only the first write to "slow" may signal it.
  std::atomic<bool> written_once{false};
  options.on_request_written = [&](const std::string& id) {
    if (id == "slow" && !written_once.exchange(true)) slow_written.set_value();
  };
  McpState state(options);
  ASSERT_TRUE(state.start("slow", "node", {kScriptedPeer}, {}).ok());
  ASSERT_TRUE(state.start("quick", "node", {kScriptedPeer}, {}).ok());
  const pid_t slow_pid = *state.session_pid("slow");

  std::atomic<bool> slow_done{false};
  std::thread slow([&] {
    EXPECT_EQ(state.rpc("slow", request(1, "script/silent")).error_message(), "mcp_stdio_closed");
    slow_done = true;
  });
  // Without this wait the quick request could finish before the slow one was even written, and the
  // test would prove nothing.
  slow_written.get_future().wait();
  // While the slow server keeps its request waiting, the other one answers.
  auto quick = state.rpc("quick", request(1, "script/echo", Json{{"k", 1}}));
  // Checked before the kill: the slow request must still be open when the quick answer is in.
  EXPECT_FALSE(slow_done);
  ASSERT_TRUE(quick.ok()) << quick.error_message();
  EXPECT_EQ((*quick)["result"], Json({{"echoed", {{"k", 1}}}}));
  ::kill(slow_pid, SIGKILL);
  // The kill ends the slow peer's output, which lets the thread's request return as closed. The
  // join has to come before the state and the flags the thread uses go out of scope.
  slow.join();
}

TEST_F(McpStdio, AServerThatEndsByItselfIsReportedWithItsStandardError) {
  McpState state;
  std::promise<std::string> ended;
  std::atomic<int> reports{0};
  ASSERT_TRUE(state
                  .start("p", "node", {kScriptedPeer}, {},
                         [&](const std::string& tail) {
                           // The promise can be set only once, while the counter goes on counting
                           // so that a second report would show at the end.
                           if (reports++ == 0) ended.set_value(tail);
                         })
                  .ok());
  auto reply = state.rpc("p", request(1, "script/crash", Json{{"reason", "Error: no API key in MYAPI_KEY"}}));
  EXPECT_EQ(reply.error_message(), "mcp_stdio_closed");
  auto report = ended.get_future();
  // The report may come later than the failed reply, as the two are not tied together here, so the
  // test waits for it with a limit.
  ASSERT_EQ(report.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(report.get(), "Error: no API key in MYAPI_KEY\n");
  EXPECT_EQ(state.stderr_tail("p"), "Error: no API key in MYAPI_KEY\n");
  // An unknown id gives no value at all, which differs from a session that wrote nothing.
  EXPECT_EQ(state.stderr_tail("unknown"), std::nullopt);

  // A session that is stopped, or replaced by a new start, is not reported.
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}, [&](const std::string&) { ++reports; }).ok());
  ASSERT_TRUE(state.rpc("p", request(2, "script/echo")).ok());
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}, [&](const std::string&) { ++reports; }).ok());
  state.stop("p");
  // The one report is that of the crash above. Replacing the ended session, replacing the running
  // one and stopping the last must add none.
  EXPECT_EQ(reports, 1);
}

TEST_F(McpStdio, TheStandardErrorTailKeepsTheLastBytesStartingOnAWholeCharacter) {
  // 3,005 bytes in all: the last 2,048 would begin with the second byte of an "é".
  std::string reason;
  for (int i = 0; i < 1500; ++i) reason += "\xC3\xA9";
  reason += "ENDS";
  std::string expected;
  // Of the last 2,048 bytes, "ENDS" and the line feed take 5. The other 2,043 hold 1,021 whole
  // two-byte characters and one stray byte, which is dropped, so 2,047 bytes remain.
  for (int i = 0; i < 1021; ++i) expected += "\xC3\xA9";
  expected += "ENDS\n";

  McpState state;
  std::promise<std::string> ended;
  ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}, [&](const std::string& tail) { ended.set_value(tail); })
                  .ok());
  EXPECT_EQ(state.rpc("p", request(1, "script/crash", Json{{"reason", reason}})).error_message(), "mcp_stdio_closed");
  auto report = ended.get_future();
  ASSERT_EQ(report.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(report.get(), expected);
  EXPECT_EQ(state.stderr_tail("p"), expected);
}

// A server taken away (stopped, or replaced by a new start) while a request waits on it: the
// request ends at once instead of waiting out its reply time, its child is stopped, and the
// end is not reported as one the server chose.
TEST_F(McpStdio, RemovingAServerEndsTheRequestThatWaitsOnIt) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "stopped");
    McpOptions options;
    // Far longer than the test should run, so a prompt end can only come from the removal.
    options.reply_timeout = std::chrono::minutes(10);
    std::promise<void> written;
    std::atomic<bool> written_once{false};
    options.on_request_written = [&](const std::string&) {
      if (!written_once.exchange(true)) written.set_value();
    };
    McpState state(options);
    std::atomic<int> reports{0};
    ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}, [&](const std::string&) { ++reports; }).ok());
    const pid_t pid = *state.session_pid("p");

    // Written by the waiting thread and read only after the join, so it needs no lock.
    std::string outcome;
    std::thread waiting([&] { outcome = state.rpc("p", request(1, "script/silent")).error_message(); });
    // The removal must meet a request that has already been written and is waiting, not one that
    // has yet to begin.
    written.get_future().wait();
    if (replace) {
      ASSERT_TRUE(state.start("p", "node", {kScriptedPeer}, {}).ok());
    } else {
      state.stop("p");
    }
    waiting.join();
    EXPECT_EQ(outcome, "mcp_stdio_closed");
    // The request's thread held the last reference: the child is gone by the time it returns.
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(reports, 0);
    // After a replacement the id belongs to the new child; after a stop it has none.
    EXPECT_EQ(state.session_pid("p").has_value(), replace);
  }
}

TEST_F(McpStdio, DestructorStopsEveryChild) {
  // Declared outside the block so that it outlives the state, whose destructor has to reap the
  // child before the closing brace is passed.
  pid_t pid;
  {
    McpState state;
    ASSERT_TRUE(state.start("s", "sleep", {"60"}, {}).ok());
    pid = *state.session_pid("s");
  }
  EXPECT_TRUE(process_gone(pid));
}

}  // namespace

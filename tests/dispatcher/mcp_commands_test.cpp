// The local MCP server commands through the shell without a window, against the scripted
// peer: a server that ends by itself reaches the page once as "mcp-stdio-ended" with the end
// of its standard error, which mcp_stdio_stderr also answers until the session is stopped; a
// stop does not wait behind a request its server keeps waiting.
#include <signal.h>

#include <gtest/gtest.h>

#include <future>

#include "app/commands/all_commands.hpp"
#include "app/dispatcher/dispatcher.hpp"
#include "config/app_context.hpp"
#include "mcp/mcp.hpp"
#include "recording_reply.hpp"
#include "shell/builder.hpp"
#include "shell/headless/headless_shell.hpp"

namespace quorvel::app {
namespace {

// Runs the MCP commands against real child processes, so node must be found and the source tree
// must be present at the compiled-in path. One test goes through the headless shell, because it
// needs a listener channel to observe the event sent when a server dies. The other calls the
// dispatcher directly and keeps hold of the McpState, whose options and process id let it time a
// stop exactly.
const std::string kScriptedPeer = std::string(QUORVEL_SOURCE_DIR) + "/src/mcp/tests/fixtures/scripted_peer.mjs";

std::shared_ptr<const shell::AppContext> test_context() {
  auto context = config::app_context(shell::EmbeddedAssetTable{});
  return std::make_shared<shell::AppContext>(std::move(context).value());
}

Json rpc_args(const std::string& session, int id, const std::string& method, Json params = Json::object()) {
  return Json{{"sessionId", session},
              {"message", Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}}};
}

// The inner braces around the script path make args an array of one element, not a plain string.
Json start_args(const std::string& session) {
  return Json{{"sessionId", session}, {"command", "node"}, {"args", {kScriptedPeer}}, {"env", Json::object()}};
}

TEST(McpCommands, AServerThatEndsByItselfIsReportedOnceWithItsStandardError) {
  ::signal(SIGPIPE, SIG_IGN);
  auto state = std::make_shared<mcp::McpState>();
  shell::Builder builder;
  builder.manage("McpState", state);
  builder.invoke_handler(InvokeDispatcher(make_command_bodies(), std::make_shared<AsyncRuntime>()));
  shell::HeadlessShell shell(builder, test_context(), shell::AppPaths{});
  // The listener is registered before a server starts, so an early end cannot be missed. Handler 9
  // is the channel number read back below.
  ASSERT_TRUE(shell.call("plugin:event|listen", Json{{"event", "mcp-stdio-ended"}, {"handler", 9}}).ok);

  ASSERT_TRUE(shell.call("mcp_stdio_start", start_args("crashing")).ok);
  ASSERT_TRUE(shell.call("mcp_stdio_start", start_args("stopped")).ok);
  // A running session that has written nothing answers an empty text; null is the answer once the
  // session is gone.
  EXPECT_EQ(shell.call("mcp_stdio_stderr", Json{{"sessionId", "crashing"}}).text, R"("")");
  auto crash = shell.call("mcp_stdio_rpc", rpc_args("crashing", 1, "script/crash", Json{{"reason", "no token"}}));
  EXPECT_FALSE(crash.ok);
  EXPECT_EQ(crash.text, "mcp_stdio_closed");
  // The failed request and the ended event are separate deliveries, so the test waits for one
  // message before going on.
  shell.wait_for_channel(9, 1);
  EXPECT_EQ(shell.call("mcp_stdio_stderr", Json{{"sessionId", "crashing"}}).text, R"("no token\n")");

  // A session the page stops is no news to it; an unknown one has no standard error.
  ASSERT_TRUE(shell.call("mcp_stdio_rpc", rpc_args("stopped", 1, "script/echo")).ok);
  ASSERT_TRUE(shell.call("mcp_stdio_stop", Json{{"sessionId", "stopped"}}).ok);
  ASSERT_TRUE(shell.call("mcp_stdio_stop", Json{{"sessionId", "crashing"}}).ok);
  EXPECT_EQ(shell.call("mcp_stdio_stderr", Json{{"sessionId", "crashing"}}).text, "null");
  // Compared after both stops, so the list would also show an event for the stopped session or a
  // second one for the crashed session.
  EXPECT_EQ(shell.channel_messages(9),
            std::vector<std::string>{
                R"({"event":"mcp-stdio-ended","payload":{"sessionId":"crashing","stderr":"no token\n"}})"});
  state->stop_all();
}

TEST(McpCommands, AStopEndsTheRequestItsServerKeepsWaitingInsteadOfWaitingBehindIt) {
  ::signal(SIGPIPE, SIG_IGN);
  mcp::McpOptions options;
  // Far longer than the test should take, so a timeout cannot be what ends the waiting request.
  options.reply_timeout = std::chrono::minutes(10);
  std::promise<void> written;
  // A promise can be set only once and throws the second time, so this state may write just one
  // request.
  options.on_request_written = [&](const std::string&) { written.set_value(); };
  auto state = std::make_shared<mcp::McpState>(options);
  auto app = std::make_shared<testing::TestAppHandle>();
  app->states_.manage("McpState", state);
  InvokeDispatcher dispatcher(make_command_bodies(), std::make_shared<AsyncRuntime>());
  auto call = [&](std::string name, Json payload) {
    auto reply = std::make_shared<testing::RecordingReply>();
    EXPECT_TRUE(dispatcher(shell::InvokeRequest{std::move(name), std::move(payload), reply, app, nullptr}));
    return reply;
  };

  ASSERT_EQ(call("mcp_stdio_start", start_args("p"))->wait().first, true);
  // Taken while the session exists, because the stop removes it; the successful start above makes
  // the dereference valid.
  const pid_t pid = *state->session_pid("p");
  auto waiting = call("mcp_stdio_rpc", rpc_args("p", 1, "script/silent"));
  // Without this wait the stop could overtake a request not yet sent, and the case of a server
  // holding one would go untested.
  written.get_future().wait();
  auto stop = call("mcp_stdio_stop", Json{{"sessionId", "p"}});
  EXPECT_EQ(waiting->wait(), std::make_pair(false, std::string("mcp_stdio_closed")));
  EXPECT_EQ(stop->wait(), std::make_pair(true, std::string("null")));
  EXPECT_FALSE(state->session_pid("p").has_value());
  // Signal 0 delivers nothing and only checks that the process exists. ESRCH means it has been
  // reaped as well as ended, since a zombie would still be found.
  EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH);
}

}  // namespace
}  // namespace quorvel::app

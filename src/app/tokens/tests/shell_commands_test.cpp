// The ten shell commands end to end through the dispatcher: argument reading, managed
// states, bodies and reply texts, with the secret store on private files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/diagnostics/diagnostics_log.hpp"
#include "app/dispatcher/dispatcher.hpp"
#include "app/tokens/token_store.hpp"
#include "quorvel/atomic_file.hpp"
#include "recording_reply.hpp"
#include "temp_tree.hpp"

namespace quorvel::app {

// Declared outside the unnamed namespace below; inside it, the name would mean a different
// function local to this file.
void bind_shell_commands(CommandBodies& bodies);

namespace {

// Drives the commands as the page would, by name and JSON payload, against a fresh folder and
// fresh token states for each test.
class ShellCommandsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the bus address is already in place when a
  // command first needs the secret store.
  static void SetUpTestSuite() {
    // No keyring for this process: tokens go to the private-file back end.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
  }

  void SetUp() override {
    // Must be set before the first call, since the token and diagnostics commands work below this
    // folder.
    app_->paths_.app_data_dir = tree_.path() / "data" / "app.quorvel.test";
    // The states are registered under the same names that run_app uses.
    app_->states_.manage("AuthTokenState", std::make_shared<tokens::AuthTokenState>());
    app_->states_.manage("AuthRefreshTokenState", std::make_shared<tokens::AuthRefreshTokenState>());
    auto bodies = std::make_shared<CommandBodies>();
    bind_shell_commands(*bodies);
    dispatcher_ = std::make_unique<InvokeDispatcher>(bodies, runtime_);
  }

  // Sends one command and blocks until its reply arrives. The pair holds the success flag and the
  // reply text, which is JSON on success (a string keeps its quotes) and the plain error text on
  // failure. The dispatcher must also report that it took the request.
  std::pair<bool, std::string> call(std::string name, Json payload) {
    auto reply = std::make_shared<quorvel::testing::RecordingReply>();
    EXPECT_TRUE((*dispatcher_)(shell::InvokeRequest{std::move(name), std::move(payload), reply, app_, nullptr}));
    return reply->wait();
  }

  // Declared first and so destroyed last, after the dispatcher, runtime and app handle that may
  // still refer to the folder.
  quorvel::testing::TempTree tree_;
  std::shared_ptr<quorvel::testing::TestAppHandle> app_ = std::make_shared<quorvel::testing::TestAppHandle>();
  std::shared_ptr<AsyncRuntime> runtime_ = std::make_shared<AsyncRuntime>();
  std::unique_ptr<InvokeDispatcher> dispatcher_;
};

using Answer = std::pair<bool, std::string>;

// Walks both tokens through their life in one sequence; each step depends on the state left by the
// one before.
TEST_F(ShellCommandsTest, TokensAreSetReadAndCleared) {
  EXPECT_EQ(call("auth_get_access_token", Json::object()), Answer(true, "null"));
  // The white space around the token is dropped: "  acc-tok\n" is read back as "acc-tok".
  EXPECT_EQ(call("auth_set_access_token", Json{{"token", "  acc-tok\n"}}), Answer(true, "null"));
  EXPECT_EQ(call("auth_get_access_token", Json::object()), Answer(true, "\"acc-tok\""));
  EXPECT_EQ(call("auth_set_refresh_token", Json{{"token", "ref-tok"}}), Answer(true, "null"));
  EXPECT_EQ(call("auth_get_refresh_token", Json::object()), Answer(true, "\"ref-tok\""));
  // A blank token is not stored as such; it clears the earlier one, so the next get answers null.
  EXPECT_EQ(call("auth_set_access_token", Json{{"token", "   "}}), Answer(true, "null"));
  EXPECT_EQ(call("auth_get_access_token", Json::object()), Answer(true, "null"));
  EXPECT_EQ(call("auth_clear_refresh_token", Json::object()), Answer(true, "null"));
  EXPECT_EQ(call("auth_get_refresh_token", Json::object()), Answer(true, "null"));
  // The access token is already gone here, so this shows that clearing nothing still succeeds.
  EXPECT_EQ(call("auth_clear_access_token", Json::object()), Answer(true, "null"));
  // Both tokens have been cleared by now, so neither text may remain in a file under the test
  // folder.
  EXPECT_TRUE(quorvel::testing::files_containing(tree_.path(), "acc-tok").empty());
  EXPECT_TRUE(quorvel::testing::files_containing(tree_.path(), "ref-tok").empty());
}

// A missing key fails with the argument error, which names both the argument and the command.
TEST_F(ShellCommandsTest, TokenSetWithoutTokenIsTheArgumentError) {
  EXPECT_EQ(call("auth_set_access_token", Json::object()),
            Answer(false, "invalid args `token` for command `auth_set_access_token`: command auth_set_access_token "
                          "missing required key token"));
}

TEST_F(ShellCommandsTest, DiagnosticsLineIsAppended) {
  EXPECT_EQ(call("desktop_append_diagnostics_line", Json{{"line", "[t] ERROR one"}}), Answer(true, "null"));
  EXPECT_EQ(call("desktop_append_diagnostics_line", Json{{"line", "[t] WARN two"}}), Answer(true, "null"));
  auto text = read_whole_file(app_->paths_.app_data_dir / diagnostics::kDiagnosticsLogFileName);
  ASSERT_TRUE(text.ok());
  // Each call adds its own line end and keeps the earlier lines in order.
  EXPECT_EQ(*text, "[t] ERROR one\n[t] WARN two\n");
}

TEST_F(ShellCommandsTest, ExternalUrlOtherThanHttpIsRefused) {
  // The upper-case scheme is refused too, so the check is case-sensitive.
  EXPECT_EQ(call("desktop_open_external_http_url", Json{{"url", "HTTPS://example.com"}}),
            Answer(false, "only http(s) URLs can be opened"));
  EXPECT_EQ(call("desktop_open_external_http_url", Json{{"url", "file:///etc/passwd"}}),
            Answer(false, "only http(s) URLs can be opened"));
}

TEST_F(ShellCommandsTest, PasskeyCommandsFailWithTheFixedCodeOrTheMissingKeyText) {
  for (const char* name : {"desktop_passkey_start_registration", "desktop_passkey_start_authentication"}) {
    EXPECT_EQ(call(name, Json{{"optionsJson", Json{{"challenge", "abc"}}}}),
              Answer(false, "webauthn_macos_unavailable"));
    // An explicit null counts as a present argument and reaches the command body; only a missing
    // key gives the argument error below.
    EXPECT_EQ(call(name, Json{{"optionsJson", nullptr}}), Answer(false, "webauthn_macos_unavailable"));
    EXPECT_EQ(call(name, Json::object()),
              Answer(false, std::string("invalid args `optionsJson` for command `") + name + "`: command " + name +
                                " missing required key optionsJson"));
  }
}

}  // namespace
}  // namespace quorvel::app

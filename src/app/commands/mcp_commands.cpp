// Glue of the nine MCP commands: stdio sessions and the OAuth loopback work on the
// McpState; the OAuth records live in the per-user secret store (namespace "mcp_oauth").
// start/rpc/stop run on the session's own "mcp_stdio" lane, accept on the "mcp_oauth" lane, so
// their waits never hold the event-loop thread, and a slow server never holds up another.
#include <optional>
#include <string>

#include "app/dispatcher/command_body.hpp"
#include "mcp/mcp.hpp"
#include "secret_store/secret_store.hpp"

namespace quorvel::app {
namespace {

constexpr std::string_view kOAuthNamespace = "mcp_oauth";
// The host event of a local server whose output ended by itself: {sessionId, stderr}.
constexpr const char* kStdioEndedEvent = "mcp-stdio-ended";

// OAuth records as secrets of the process-wide secret store.
class SecretStoreRecords final : public mcp::OAuthRecordSecrets {
 public:
  explicit SecretStoreRecords(secret_store::SecretStore& store) : store_(store) {}
  Result<std::optional<std::string>> load(const std::string& name) override {
    auto secret = store_.get(kOAuthNamespace, name);
    if (!secret.ok()) return secret.error();
    if (!secret->has_value()) return std::optional<std::string>{};
    return std::optional<std::string>((*secret)->reveal());
  }
  Status store(const std::string& name, std::string_view value) override {
    return store_.set(kOAuthNamespace, name, value);
  }
  Status erase(const std::string& name) override { return store_.remove(kOAuthNamespace, name); }

 private:
  secret_store::SecretStore& store_;
};

CommandResult null_or_error(const Status& status) {
  if (!status.ok()) return status.error();
  return Json(nullptr);
}

template <typename Body>
auto with_records(const CommandCall& call, Body&& body) {
  const auto& app_data_dir = call.app().paths().app_data_dir;
  SecretStoreRecords secrets(secret_store::app_secret_store(app_data_dir));
  mcp::OAuthRecordStore records(app_data_dir, secrets);
  return body(records);
}

}  // namespace

void bind_mcp_commands(CommandBodies& bodies) {
  bodies.bind("mcp_oauth_get", [](CommandCall& call) -> CommandResult {
    return with_records(call, [&](mcp::OAuthRecordStore& records) -> CommandResult {
      auto record = records.get(call.text("key"));
      if (!record.ok()) return record.error();
      if (!record->has_value()) return Json(nullptr);
      return Json(std::move(**record));
    });
  });
  bodies.bind("mcp_oauth_set", [](CommandCall& call) -> CommandResult {
    return with_records(call, [&](mcp::OAuthRecordStore& records) -> CommandResult {
      return null_or_error(records.set(call.text("key"), call.text("value")));
    });
  });
  bodies.bind("mcp_oauth_delete", [](CommandCall& call) -> CommandResult {
    return with_records(call, [&](mcp::OAuthRecordStore& records) -> CommandResult {
      return null_or_error(records.remove(call.text("key")));
    });
  });
  bodies.bind("mcp_oauth_prepare_loopback", [](CommandCall& call) -> CommandResult {
    auto uri = call.state<mcp::McpState>().prepare_loopback();
    if (!uri.ok()) return uri.error();
    return Json(std::move(uri).value());
  });
  bodies.bind("mcp_oauth_accept_loopback", [](CommandCall& call) -> CommandResult {
    auto code = call.state<mcp::McpState>().accept_loopback();
    if (!code.ok()) return code.error();
    Json reply = Json::object();
    reply["code"] = std::move(code->code);
    reply["state"] = std::move(code->state);
    return reply;
  });
  bodies.bind("mcp_stdio_start", [](CommandCall& call) -> CommandResult {
    // A server that ends by itself is reported to the page, with the last of its standard error.
    auto ended = [app = call.app_weak(), id = call.text("sessionId")](const std::string& stderr_tail) {
      if (auto handle = app.lock()) handle->emit(kStdioEndedEvent, Json{{"sessionId", id}, {"stderr", stderr_tail}});
    };
    return null_or_error(call.state<mcp::McpState>().start(call.text("sessionId"), call.text("command"),
                                                           call.texts("args"), call.text_map("env"), ended));
  });
  bodies.bind("mcp_stdio_stderr", [](CommandCall& call) -> CommandResult {
    auto tail = call.state<mcp::McpState>().stderr_tail(call.text("sessionId"));
    if (!tail) return Json(nullptr);
    return Json(std::move(*tail));
  });
  bodies.bind("mcp_stdio_rpc", [](CommandCall& call) -> CommandResult {
    auto reply = call.state<mcp::McpState>().rpc(call.text("sessionId"), call.json("message"));
    if (!reply.ok()) return reply.error();
    return std::move(reply).value();
  });
  // A stop ends the request its server may still be keeping waiting at once, instead of waiting
  // behind it on the session's lane; the stop itself then runs in its turn.
  bodies.on_arrival("mcp_stdio_stop", [](const AppHandle& app, std::string_view session_id) {
    if (auto state = app.states().try_get<mcp::McpState>()) state->interrupt(std::string(session_id));
  });
  bodies.bind("mcp_stdio_stop", [](CommandCall& call) -> CommandResult {
    call.state<mcp::McpState>().stop(call.text("sessionId"));
    return Json(nullptr);
  });
}

}  // namespace quorvel::app

// The MCP bridge of the host: local MCP servers as child processes speaking JSON-RPC,
// one message per line, over their standard input and output; the loopback listener
// that receives one OAuth redirect; and the store of OAuth records.
//
// Threads. Every public function of McpState is thread-safe. The calls that wait
// (rpc up to `reply_timeout`, accept_loopback up to `oauth_wait`) must not run on the
// window's event-loop thread; run them on worker threads:
//   - start, rpc and stop of one session must run one at a time in the order the page sent
//     them (one serial worker per session). Each session has its own lock, held for the
//     whole of an rpc; the lock of the session map is held only to find a session, so a
//     server that is slow to answer holds up no other server.
//   - prepare_loopback and accept_loopback use their own lock (never held together with
//     the sessions lock); accept waits without holding it.
// Each session has one reader thread; each prepared loopback one listener thread. Both
// are owned by the McpState: they end when their session is stopped (or their listener
// is done or expired), and stop_all()/the destructor end and join all of them.
//
// Failures are the bridge's short codes ("mcp_stdio_timeout", ...) or the operating
// system's text, never exceptions.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace quorvel::mcp {

using Json = nlohmann::ordered_json;

struct McpOptions {
  // How long rpc waits for the reply after the message was written (and, at most,
  // for the write itself when the child does not read its input).
  std::chrono::milliseconds reply_timeout{std::chrono::seconds(30)};
  // How long accept_loopback waits for the redirect; also how long a prepared listener
  // stays open when nobody connects (counted again from the accept call).
  std::chrono::milliseconds oauth_wait{std::chrono::seconds(180)};
  // How long the listener waits for the request bytes of a connection.
  std::chrono::milliseconds loopback_read_timeout{std::chrono::seconds(5)};
  // Lines a session keeps queued between requests; past either bound the oldest lines
  // are dropped (the newest line is always kept, whatever its size).
  std::size_t max_queued_lines = 1024;
  std::size_t max_queued_bytes = 16 * 1024 * 1024;
  // The longest line (without its line feed) a session reads; a longer one ends the
  // session's output, and requests then fail with "mcp_stdio_line_too_long".
  std::size_t max_line_bytes = 16 * 1024 * 1024;
  // Observer called (on the rpc's thread, sessions lock held) once a request line has been
  // written, before the wait for its reply. For diagnostics and tests; may be empty.
  std::function<void(const std::string& session_id)> on_request_written;
};

// The redirect's values, as accept_loopback returns them.
struct LoopbackCode {
  std::string code;
  std::string state;
};

// Checks of mcp_stdio_start before anything is launched, in this order:
// "mcp_stdio_command_rejected", "mcp_stdio_shell_rejected", "mcp_stdio_too_many_args",
// "mcp_stdio_env_key_rejected".
Status vet_stdio_start(std::string_view command, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env);

class McpState {
 public:
  explicit McpState(McpOptions options = {});
  ~McpState();  // stop_all()
  McpState(const McpState&) = delete;
  McpState& operator=(const McpState&) = delete;

  // mcp_stdio_start: vets the command, launches it (standard error kept as a tail) and keeps
  // it under `session_id`, replacing (and stopping) a session of the same id. The new
  // child is launched before the old one is stopped; a failed start leaves the old one.
  // `on_ended` is called (on the session's reader thread) with the tail of the server's
  // standard error when its output ends by itself: it exited or closed its output. At most
  // once, and never once the session has been stopped or replaced.
  Status start(const std::string& session_id, const std::string& command, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env,
               std::function<void(const std::string& stderr_tail)> on_ended = {});

  // mcp_stdio_rpc: writes `message` as one compact JSON line. A message without "id"
  // answers null at once; otherwise the first line whose "id" deeply equals the request's
  // (an integer id never equals a floating-point one) is the reply. Other lines are dropped.
  // Failures: "mcp_stdio_not_started", "mcp_stdio_timeout", "mcp_stdio_closed", or the
  // operating system's text of a failed write.
  Result<Json> rpc(const std::string& session_id, const Json& message);

  // mcp_stdio_stop: stops (kills and reaps) the session's child and forgets it; an unknown
  // id is no error. A request to the session still waiting on another thread ends at once
  // with "mcp_stdio_closed", and that thread then stops the child.
  void stop(const std::string& session_id);

  // Ends at once a request waiting on the session (it fails with "mcp_stdio_closed", as do
  // later ones) and no longer reports the session's end; the session stays until it is
  // stopped or replaced. For a stop queued behind that request. Never waits.
  void interrupt(const std::string& session_id);

  // Stops every child and every loopback listener and joins their threads. The host calls
  // it once when the application ends; the destructor calls it too.
  void stop_all();

  // mcp_oauth_prepare_loopback: opens a listener on 127.0.0.1 with a free port, makes it the
  // pending one (an earlier pending one keeps serving its own connection until it expires)
  // and returns "http://127.0.0.1:{port}/callback".
  Result<std::string> prepare_loopback();

  // mcp_oauth_accept_loopback: takes the pending listener and waits for its redirect.
  // Failures: "mcp_oauth_loopback_not_prepared", "mcp_oauth_timeout",
  // "mcp_oauth_callback_invalid", the redirect's "error" value, or the system's text.
  Result<LoopbackCode> accept_loopback();

  // mcp_stdio_stderr: the last bytes (at most 2,048) the session's server wrote to its
  // standard error, or nullopt when there is no such session.
  std::optional<std::string> stderr_tail(const std::string& session_id) const;

  // For diagnostics and tests: the pid of the session's child, if the session exists.
  std::optional<pid_t> session_pid(const std::string& session_id) const;
  // For diagnostics and tests: listeners still open (pending or replaced, not yet done).
  std::size_t open_listener_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- OAuth records -------------------------------------------------------------------

// Protected per-user storage for OAuth records (they hold access and refresh tokens).
// The host adapts its secret store to this; tests use an in-memory one.
class OAuthRecordSecrets {
 public:
  virtual ~OAuthRecordSecrets() = default;
  // The secret stored under `name`, or nullopt when there is none.
  virtual Result<std::optional<std::string>> load(const std::string& name) = 0;
  virtual Status store(const std::string& name, std::string_view value) = 0;
  // Removing a name that holds nothing is no error.
  virtual Status erase(const std::string& name) = 0;
};

// "mcp_oauth_key_rejected" unless the key is 21 to 79 bytes of ASCII letters, digits,
// ".", ":" and "-" that begin with "quorvel.mcp.oauth.v1:".
Status check_mcp_oauth_key(std::string_view key);

// The record store. Records are kept in `secrets`; records found as plain files in
// `app_data_dir`/"mcp-oauth" (written by earlier versions) are still read, and are
// removed once the record is written again or deleted. Every call creates that folder
// (user-only) when missing. Thread-safe as far as `secrets` is.
class OAuthRecordStore {
 public:
  OAuthRecordStore(std::filesystem::path app_data_dir, OAuthRecordSecrets& secrets);

  // mcp_oauth_get: the record, or nullopt when there is none.
  Result<std::optional<std::string>> get(std::string_view key);
  // mcp_oauth_set: "mcp_oauth_record_too_large" for a value over 65,536 bytes.
  Status set(std::string_view key, std::string_view value);
  // mcp_oauth_delete: no record is no error.
  Status remove(std::string_view key);

  // The folder of plain records.
  std::filesystem::path plain_record_dir() const;

 private:
  Result<std::filesystem::path> resolve_dir() const;
  std::filesystem::path app_data_dir_;
  OAuthRecordSecrets& secrets_;
};

}  // namespace quorvel::mcp

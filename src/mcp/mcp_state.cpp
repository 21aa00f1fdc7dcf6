/*
 * Keeps child sessions and loopback listeners under two separate locks and turns exceptions from
 * starting, requesting, preparing and accepting into error results. A request copies its session
 * pointer out of the map, then works under that session's call mutex alone. Stopping removes the
 * map's pointer and interrupts the session, so whoever holds the last pointer destroys it. Slow
 * work such as launching, waiting and joining live listeners is done with neither map nor listener
 * lock held.
 */
#include <exception>
#include <mutex>
#include <vector>

#include "json_id.hpp"
#include "mcp.hpp"
#include "oauth_loopback.hpp"
#include "quorvel/json_depth.hpp"
#include "stdio_session.hpp"

namespace quorvel::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// Returned by the calls that use GuardedLock. Stopping and the diagnostic getters take a plain
// lock and ignore the flag, so cleanup still works after a failure.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

// A lock that, like a poisoned mutex, reports a failure that escaped while it was held:
// the state it guards may be half-changed, so later callers are refused.
class GuardedLock {
 public:
  GuardedLock(std::mutex& mutex, bool& poisoned)
      : lock_(mutex), poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  // The body runs before lock_ is destroyed, so the flag is written under the mutex. Counts are
  // compared because a guard may be built during unwinding: 1 then and 1 now is a normal exit, 0
  // then and 1 now is a failure. Returning an error does not poison.
  ~GuardedLock() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }
  bool poisoned() const { return poisoned_; }
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  bool& poisoned_;
  int exceptions_;
};

}  // namespace

struct McpState::Impl {
  explicit Impl(McpOptions o) : options(o) {}
  const McpOptions options;

  // Guards the map only: a request takes its session out under it and then holds just that
  // session's own lock, so one slow server never holds up requests to the others.
  std::mutex sessions_mutex;
  bool sessions_poisoned = false;
  // The map owns one reference and a running request another, so erasing an entry cannot destroy a
  // session in use.
  std::map<std::string, std::shared_ptr<StdioSession>> sessions;

  // The session under `id`, or null. Fails only with a poisoned lock.
  Result<std::shared_ptr<StdioSession>> find(const std::string& id) {
    GuardedLock lock(sessions_mutex, sessions_poisoned);
    if (lock.poisoned()) return make_error(kPoisoned);
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }

  mutable std::mutex oauth_mutex;
  bool oauth_poisoned = false;
  // Also held in `listeners`. Taking it from here for an accept therefore still leaves stop_all()
  // a way to cancel it.
  std::shared_ptr<LoopbackListener> oauth_pending;
  // Every listener not yet joined: the pending one and those replaced while still open.
  std::vector<std::shared_ptr<LoopbackListener>> listeners;

  // Joins listeners that are done. Caller holds oauth_mutex.
  void prune_listeners() {
    std::erase_if(listeners, [](const std::shared_ptr<LoopbackListener>& l) {
      // Joining only after done() means waiting just for the thread's last steps, so oauth_mutex
      // is not held for a listener that is still open.
      if (!l->done()) return false;
      l->join();
      return true;
    });
  }
};

McpState::McpState(McpOptions options) : impl_(std::make_unique<Impl>(options)) {}

McpState::~McpState() { stop_all(); }

Status McpState::start(const std::string& session_id, const std::string& command,
                       const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       SessionEnded on_ended) {
  try {
    if (auto vetted = vet_stdio_start(command, args, env); !vetted) return vetted;
    auto launched =
        StdioSession::launch(command, args, env, impl_->options.max_queued_lines, impl_->options.max_queued_bytes,
                             impl_->options.max_line_bytes, std::move(on_ended));
    if (!launched.ok()) return launched.error();
    std::shared_ptr<StdioSession> replaced;  // stopped after the lock is released
    {
      GuardedLock lock(impl_->sessions_mutex, impl_->sessions_poisoned);
      if (lock.poisoned()) return make_error(kPoisoned);  // the new child is stopped on return
      // A new id creates an empty slot, which leaves `replaced` null. For a known id the old
      // session moves out, and its destructor cannot run under the map lock.
      auto& slot = impl_->sessions[session_id];
      replaced = std::move(slot);
      slot = std::move(launched).value();
    }
    // Without this, a request waiting on the old session would keep it alive until its reply or
    // timeout.
    if (replaced) replaced->interrupt();
    return {};
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

Result<Json> McpState::rpc(const std::string& session_id, const Json& message) {
  try {
    std::optional<Json> request_id;
    if (message.is_object()) {
      // An "id" of null still fills the optional, so such a message waits for a reply. A message
      // that is not an object, such as an array, has no id here and is answered null after the
      // write.
      if (auto it = message.find("id"); it != message.end()) request_id = *it;
    }
    // Compact output escapes line feeds inside strings, so the message stays one line. The replace
    // handler substitutes invalid UTF-8 where the default would throw.
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);

    auto found = impl_->find(session_id);
    if (!found.ok()) return found.error();
    if (!*found) return make_error("mcp_stdio_not_started");
    const std::shared_ptr<StdioSession> held = std::move(found).value();
    StdioSession& session = *held;
    // Declared after `held`, so it is released first. In the other order the last reference could
    // destroy the session while its mutex is still locked.
    std::lock_guard call(session.call_mutex());

    const auto timeout = impl_->options.reply_timeout;
    if (auto written = session.write_line(text, Clock::now() + timeout); !written) {
      session.reap_if_ended();
      return written.error();
    }
    if (impl_->options.on_request_written) impl_->options.on_request_written(session_id);
    if (!request_id) return Json(nullptr);

    // The reply gets its own full timeout, counted after the write. With the default of 30
    // seconds, a call can take about 60 seconds in all.
    const auto deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
      // Checked before each receive, so a steady stream of lines that do not match cannot extend
      // the wait.
      if (Clock::now() >= deadline) return make_error("mcp_stdio_timeout");
      switch (session.lines().receive_until(deadline, line)) {
        case LineChannel::Receive::timeout:
          return make_error("mcp_stdio_timeout");
        case LineChannel::Receive::closed: {
          session.reap_if_ended();
          // A recorded cause, such as an overlong line, takes precedence over the general code.
          std::string failure = session.lines().close_failure();
          return make_error(failure.empty() ? "mcp_stdio_closed" : std::move(failure));
        }
        case LineChannel::Receive::line:
          break;
      }
      // A reply nested deeper than the host can serialise fails the request; it is never read.
      if (auto depth = check_json_depth(line); !depth) return depth.error();
      Json parsed = Json::parse(line, nullptr, /*allow_exceptions=*/false);
      // Text that is not JSON, such as a log line, parses to a discarded value and is skipped like
      // any non-object.
      if (parsed.is_discarded() || !parsed.is_object()) continue;
      auto id = parsed.find("id");
      // While waiting for id 7, a late reply to a timed-out id 6 is dropped here and the loop goes
      // on.
      if (id != parsed.end() && json_ids_equal(*id, *request_id)) return parsed;
    }
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

void McpState::stop(const std::string& session_id) {
  std::shared_ptr<StdioSession> removed;
  {
    std::lock_guard lock(impl_->sessions_mutex);
    auto it = impl_->sessions.find(session_id);
    if (it == impl_->sessions.end()) return;
    // Moved out so that the child is not stopped, nor its reader joined, under the map lock.
    removed = std::move(it->second);
    impl_->sessions.erase(it);
  }
  // A request still waiting on it ends now; the last holder stops and reaps the child and
  // joins the reader (here, unless that request still holds it).
  removed->interrupt();
}

void McpState::interrupt(const std::string& session_id) {
  // Does not take the call mutex: the waiting request holds it, and this call would block until
  // that request ended.
  auto found = impl_->find(session_id);
  if (found.ok() && *found) (*found)->interrupt();
}

// Both containers are swapped out under their locks and emptied outside them. A second call, as
// from the destructor, finds nothing left to do.
void McpState::stop_all() {
  std::map<std::string, std::shared_ptr<StdioSession>> sessions;
  {
    std::lock_guard lock(impl_->sessions_mutex);
    sessions.swap(impl_->sessions);
  }
  // All sessions are interrupted before any is released, so pending requests end together and not
  // one after another.
  for (auto& [id, session] : sessions) session->interrupt();
  sessions.clear();
  std::vector<std::shared_ptr<LoopbackListener>> listeners;
  {
    std::lock_guard lock(impl_->oauth_mutex);
    impl_->oauth_pending.reset();
    listeners.swap(impl_->listeners);
  }
  for (auto& l : listeners) {
    // Must come before join(), which would otherwise wait for a connection or the listener's
    // deadline, by default up to 180 seconds.
    l->cancel();
    l->join();
  }
}

Result<std::string> McpState::prepare_loopback() {
  try {
    auto listener =
        LoopbackListener::open(Clock::now() + impl_->options.oauth_wait, impl_->options.loopback_read_timeout);
    if (!listener.ok()) return listener.error();
    const auto port = listener.value()->port();
    GuardedLock lock(impl_->oauth_mutex, impl_->oauth_poisoned);
    // On this return the new listener's last reference goes, and its destructor cancels and joins
    // its thread.
    if (lock.poisoned()) return make_error(kPoisoned);
    impl_->prune_listeners();
    impl_->listeners.push_back(listener.value());
    impl_->oauth_pending = std::move(listener).value();
    return "http://127.0.0.1:" + std::to_string(port) + "/callback";
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

Result<LoopbackCode> McpState::accept_loopback() {
  try {
    std::shared_ptr<LoopbackListener> listener;
    {
      GuardedLock lock(impl_->oauth_mutex, impl_->oauth_poisoned);
      if (lock.poisoned()) return make_error(kPoisoned);
      // Taking the pointer makes each prepared listener good for one accept; a second call finds
      // null.
      listener = std::move(impl_->oauth_pending);
      impl_->oauth_pending.reset();
    }
    if (!listener) return make_error("mcp_oauth_loopback_not_prepared");
    const auto deadline = Clock::now() + impl_->options.oauth_wait;
    // The thread keeps its own deadline, counted from the preparation. Prepared at 0 s and
    // accepted at 100 s, it moves from 180 s to 280 s under the default wait.
    listener->extend_deadline(deadline);
    auto outcome = listener->wait_result(deadline);
    // An empty optional means this wait ran out; a filled one may still hold the listener's own
    // error.
    if (!outcome) return make_error("mcp_oauth_timeout");
    if (!outcome->ok()) return outcome->error();
    auto& values = outcome->value();
    return LoopbackCode{std::move(values.code), std::move(values.state)};
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

std::optional<pid_t> McpState::session_pid(const std::string& session_id) const {
  std::lock_guard lock(impl_->sessions_mutex);
  auto it = impl_->sessions.find(session_id);
  if (it == impl_->sessions.end()) return std::nullopt;
  return it->second->pid();
}

std::optional<std::string> McpState::stderr_tail(const std::string& session_id) const {
  std::lock_guard lock(impl_->sessions_mutex);
  auto it = impl_->sessions.find(session_id);
  if (it == impl_->sessions.end()) return std::nullopt;
  return it->second->stderr_tail();
}

std::size_t McpState::open_listener_count() const {
  std::lock_guard lock(impl_->oauth_mutex);
  std::size_t open = 0;
  // Finished listeners stay in the vector until the next prune, so its size would count too many.
  for (const auto& l : impl_->listeners) open += l->done() ? 0 : 1;
  return open;
}

}  // namespace quorvel::mcp

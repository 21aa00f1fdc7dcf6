// One running MCP server: its child process, the write end of its standard input, the line
// channel fed by the session's reader thread from its standard output, and the last bytes the
// server wrote to its standard error (the reader drains that too, keeping only the tail).
// Not thread-safe apart from stderr_tail(): the session's own lock (held by McpState) guards
// every other call. The destructor stops and reaps the child and joins the reader thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line_channel.hpp"
#include "quorvel/child_process.hpp"
#include "quorvel/result.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel::mcp {

// Called on the reader thread once the server's output has ended by itself (it exited, closed
// its output or sent a line that is not UTF-8), with the tail of its standard error. Never
// called for a session that is being stopped or replaced.
using SessionEnded = std::function<void(const std::string& stderr_tail)>;

// The most of a server's standard error a session keeps.
inline constexpr std::size_t kStderrTailBytes = 2048;

// What the reader shares with the session: the standard error tail and the report of an end.
class SessionOutput {
 public:
  explicit SessionOutput(SessionEnded on_ended) : on_ended_(std::move(on_ended)) {}

  // Keeps the last kStderrTailBytes of what the server wrote, starting on a whole character.
  void append_stderr(std::string_view bytes);
  std::string tail() const;

  // The session is being stopped or replaced: no end is reported once this returns (a report
  // already under way finishes first).
  void stop_reports();
  // The output ended by itself: calls the session's `on_ended` with the tail, at most once,
  // and never after stop_reports().
  void report_ended();

 private:
  mutable std::mutex tail_mutex_;
  std::string tail_;
  std::mutex report_mutex_;
  bool reported_or_stopping_ = false;
  SessionEnded on_ended_;
};

class StdioSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Launches `command` with `args` and the host environment plus `env`, standard error into
  // a pipe the reader drains. Failure: the operating system's text.
  static Result<std::unique_ptr<StdioSession>> launch(const std::string& command,
                                                      const std::vector<std::string>& args,
                                                      const std::map<std::string, std::string>& env,
                                                      std::size_t max_queued_lines, std::size_t max_queued_bytes,
                                                      std::size_t max_line_bytes, SessionEnded on_ended = {});
  ~StdioSession();
  StdioSession(const StdioSession&) = delete;
  StdioSession& operator=(const StdioSession&) = delete;

  // Writes `text` completely, then one line feed. Fails with "mcp_stdio_timeout" when the
  // child does not take the bytes before `deadline`, or with the operating system's text.
  Status write_line(std::string_view text, Clock::time_point deadline);

  LineChannel& lines() { return *lines_; }
  pid_t pid() const { return child_.pid(); }
  // The last bytes (at most kStderrTailBytes) of the server's standard error. Thread-safe.
  std::string stderr_tail() const { return output_->tail(); }
  // Held for the whole of a request, so requests to one session run one at a time while
  // other sessions go on.
  std::mutex& call_mutex() { return call_mutex_; }
  // Thread-safe, for a session taken out of the McpState while a request may still wait on
  // it: that request ends at once with "mcp_stdio_closed" (its thread then drops the last
  // reference, which stops the child), and the session's end is no longer reported.
  void interrupt();

  // Reaps the child when it has ended by itself, so it does not linger as a zombie.
  void reap_if_ended() { child_.try_reap(); }

 private:
  StdioSession(ChildProcess child, UniqueFd in, UniqueFd out, UniqueFd err, std::shared_ptr<LineChannel> lines,
               UniqueFd wake_write, UniqueFd wake_read, std::size_t max_line_bytes, SessionEnded on_ended);

  ChildProcess child_;
  UniqueFd stdin_;
  std::shared_ptr<LineChannel> lines_;
  std::shared_ptr<SessionOutput> output_;
  std::mutex call_mutex_;
  UniqueFd wake_write_;
  std::thread reader_;
};

// The error of the requests that find the output ended by a line longer than the bound.
inline constexpr const char* kLineTooLong = "mcp_stdio_line_too_long";

// The reader loop (run on the session's reader thread): reads `out` in 8,192-byte pieces,
// sends each line (without LF and one CR before it) on `lines`; ends at end of output, a
// read error, a line that is not UTF-8, a dropped receiver, when `wake` becomes readable,
// or (closing `lines` with kLineTooLong) at a line longer than `max_line_bytes`. Meanwhile it
// keeps the tail of `err` (-1: none) in `output`. Returns true when the output ended by itself
// (not through `wake`).
bool run_mcp_stdio_reader(int out, int err, int wake, LineChannel& lines, std::size_t max_line_bytes,
                          SessionOutput& output);

}  // namespace quorvel::mcp

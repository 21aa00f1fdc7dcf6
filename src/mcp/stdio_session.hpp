// One running MCP server: its child process, the write end of its standard input, and the
// line channel fed by the session's reader thread from its standard output.
// Not thread-safe: the McpState's sessions lock guards every call. The destructor stops
// and reaps the child and joins the reader thread.
#pragma once

#include <chrono>
#include <map>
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

class StdioSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Launches `command` with `args` and the host environment plus `env`; standard error
  // goes to /dev/null. Failure: the operating system's text.
  static Result<std::unique_ptr<StdioSession>> launch(const std::string& command,
                                                      const std::vector<std::string>& args,
                                                      const std::map<std::string, std::string>& env,
                                                      std::size_t max_queued_lines, std::size_t max_queued_bytes,
                                                      std::size_t max_line_bytes);
  ~StdioSession();
  StdioSession(const StdioSession&) = delete;
  StdioSession& operator=(const StdioSession&) = delete;

  // Writes `text` completely, then one line feed. Fails with "mcp_stdio_timeout" when the
  // child does not take the bytes before `deadline`, or with the operating system's text.
  Status write_line(std::string_view text, Clock::time_point deadline);

  LineChannel& lines() { return *lines_; }
  pid_t pid() const { return child_.pid(); }

  // Reaps the child when it has ended by itself, so it does not linger as a zombie.
  void reap_if_ended() { child_.try_reap(); }

 private:
  StdioSession(ChildProcess child, UniqueFd in, UniqueFd out, std::shared_ptr<LineChannel> lines, UniqueFd wake_write,
               UniqueFd wake_read, std::size_t max_line_bytes);

  ChildProcess child_;
  UniqueFd stdin_;
  std::shared_ptr<LineChannel> lines_;
  UniqueFd wake_write_;
  std::thread reader_;
};

// The error of the requests that find the output ended by a line longer than the bound.
inline constexpr const char* kLineTooLong = "mcp_stdio_line_too_long";

// The reader loop (run on the session's reader thread): reads `out` in 8,192-byte pieces,
// sends each line (without LF and one CR before it) on `lines`; ends at end of output, a
// read error, a line that is not UTF-8, a dropped receiver, when `wake` becomes readable,
// or (closing `lines` with kLineTooLong) at a line longer than `max_line_bytes`.
void run_mcp_stdio_reader(int out, int wake, LineChannel& lines, std::size_t max_line_bytes);

}  // namespace quorvel::mcp

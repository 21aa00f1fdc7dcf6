// The one child-process spawner of the project (posix_spawn).
//
// A child gets its own process group, so stopping it also stops what it started
// (unless a descendant left the group on purpose). Every pipe end the host keeps is
// close-on-exec, and no other descriptor of the host leaks into the child (fds >= 3
// are closed at exec). Signal dispositions and the signal mask are reset to their
// defaults in the child (the host ignores SIGPIPE; its children must not inherit that).
//
// Ownership: a ChildProcess is a thin owner of one pid. Its destructor stops and
// reaps the child when that has not happened yet, so no child outlives its owner
// and none is left a zombie. A ChildProcess is not thread-safe: one owner at a time
// (callers guard it with their own lock). spawn() itself may be called from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/result.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel {

enum class ChildStream {
  kPipe,     // a pipe; the host keeps the other end (close-on-exec)
  kNull,     // /dev/null
  kInherit,  // the host's own descriptor
};

struct ChildSpec {
  // The program: a path, or a bare name looked up in the host's PATH (as posix_spawnp does).
  std::string program;
  // The arguments after argv[0] (argv[0] is the program text).
  std::vector<std::string> args;
  // Added to the host's environment; an entry replaces an inherited variable of the same name.
  std::map<std::string, std::string> env;
  ChildStream stdin_mode = ChildStream::kNull;
  ChildStream stdout_mode = ChildStream::kNull;
  ChildStream stderr_mode = ChildStream::kNull;
};

// How a reaped child ended.
struct ChildExit {
  bool exited = false;  // true: exit code; false: killed by `signal`
  int code = 0;
  int signal = 0;
};

class ChildProcess {
 public:
  // Starts the child. Failure: the operating system's text (for example
  // "No such file or directory" for a program that cannot be found).
  static Result<ChildProcess> spawn(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // stop_and_reap()

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

  // The host's ends of the pipes that were asked for (empty otherwise). Take them once.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Sends SIGKILL to the child's process group (and to the child) and waits for the
  // child to end. Does nothing once the child has been reaped.
  void stop_and_reap();

  // Reaps the child when it has already ended; never blocks. The result is set once reaped.
  std::optional<ChildExit> try_reap();

  // Waits for the child to end by itself, at most `timeout`; nullopt when it still runs.
  std::optional<ChildExit> wait_for(std::chrono::milliseconds timeout);

 private:
  ChildProcess() = default;
  std::optional<ChildExit> reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = true;
  std::optional<ChildExit> exit_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace quorvel

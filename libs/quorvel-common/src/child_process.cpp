/*
 * Runs a program as a child in its own process group, with each standard stream inherited, sent to
 * /dev/null or piped to the host. spawn gathers stream actions, attributes, arguments and
 * environment for posix_spawnp; the returned ChildProcess owns the pid and the host's pipe ends.
 * Waiting goes through reap, which stores the exit result and sets reaped_; from then on the pid
 * may belong to another process and is not used again. Destroying or assigning over an object with
 * an unreaped child kills the group and waits.
 */
#include "quorvel/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quorvel {
namespace {

// Ties init to destroy, so early returns in spawn release the actions. Copying is off because two
// objects would destroy the same storage.
struct SpawnFileActions {
  posix_spawn_file_actions_t value;
  SpawnFileActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};

struct SpawnAttr {
  posix_spawnattr_t value;
  SpawnAttr() { posix_spawnattr_init(&value); }
  ~SpawnAttr() { posix_spawnattr_destroy(&value); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Inherited variables that `extra` also names are skipped and then added from `extra`, so its
// value wins without a duplicate. PATH=/bin and HOME=/root with an extra PATH=/opt give
// HOME=/root, PATH=/opt.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    // An entry without '=' makes find return npos, and the whole entry is then the name.
    const std::string name(entry.substr(0, eq));
    if (extra.count(name) != 0) continue;
    out.emplace_back(entry);
  }
  for (const auto& [key, value] : extra) out.push_back(key + "=" + value);
  return out;
}

// On Linux, status 0x0100 decodes to exit code 1 and status 0x0009 to signal 9.
ChildExit exit_of(int status) {
  ChildExit e;
  if (WIFEXITED(status)) {
    e.exited = true;
    e.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
  }
  return e;
}

// Adds the child's side of one standard stream; `host_end` receives the host's pipe end.
Status plan_stream(SpawnFileActions& actions, int target_fd, ChildStream mode, bool child_reads,
                   UniqueFd& host_end, UniqueFd& child_end) {
  switch (mode) {
    case ChildStream::kInherit:
      return {};
    case ChildStream::kNull: {
      const int rc = posix_spawn_file_actions_addopen(&actions.value, target_fd, "/dev/null",
                                                      child_reads ? O_RDONLY : O_WRONLY, 0);
      // The posix_spawn functions return the error number instead of setting errno.
      if (rc != 0) return make_error(std::strerror(rc));
      return {};
    }
    case ChildStream::kPipe: {
      int fds[2];
      // Close-on-exec keeps both ends out of other programs the host starts. A stray copy of a
      // write end would keep its reader from seeing end of file.
      if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
      UniqueFd read_end(fds[0]);
      UniqueFd write_end(fds[1]);
      if (child_reads) {
        child_end = std::move(read_end);
        host_end = std::move(write_end);
      } else {
        child_end = std::move(write_end);
        host_end = std::move(read_end);
      }
      // dup2 onto 0/1/2 clears close-on-exec on the child's copy only.
      const int rc = posix_spawn_file_actions_adddup2(&actions.value, child_end.get(), target_fd);
      if (rc != 0) return make_error(std::strerror(rc));
      return {};
    }
  }
  return {};
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec) {
  SpawnFileActions actions;
  ChildProcess child;
  // The file actions name these pipe ends by number, so they must stay open until posix_spawnp has
  // run. They close when spawn returns; otherwise the host's own copy of a write end would hide
  // end of file on the child's output.
  UniqueFd child_in, child_out, child_err;
  if (auto st = plan_stream(actions, 0, spec.stdin_mode, true, child.stdin_, child_in); !st) return st.error();
  if (auto st = plan_stream(actions, 1, spec.stdout_mode, false, child.stdout_, child_out); !st) return st.error();
  if (auto st = plan_stream(actions, 2, spec.stderr_mode, false, child.stderr_, child_err); !st) return st.error();
  // Nothing of the host beyond 0, 1 and 2 reaches the child, close-on-exec or not.
  if (const int rc = posix_spawn_file_actions_addclosefrom_np(&actions.value, 3); rc != 0) {
    return make_error(std::strerror(rc));
  }

  SpawnAttr attr;
  sigset_t empty_mask;
  // A blocked mask and ignored signals survive exec, so the child gets an empty mask and default
  // actions instead of the host's.
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigfillset(&defaults);
  // The action of SIGKILL and SIGSTOP cannot be changed, so they stay out of the set.
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr.value, &empty_mask);
  posix_spawnattr_setsigdefault(&attr.value, &defaults);
  // Group 0 makes a new group whose id is the child's pid; stop_and_reap relies on this when it
  // signals -pid_.
  posix_spawnattr_setpgroup(&attr.value, 0);
  // An attribute set above takes effect only if its flag is given here.
  posix_spawnattr_setflags(&attr.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv_text;
  argv_text.reserve(spec.args.size() + 1);
  argv_text.push_back(spec.program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  // Holds pointers into argv_text, which must be complete first: later growth could move the
  // strings. The list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_text = merged_environment(spec.env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, spec.program.c_str(), &actions.value, &attr.value, argv.data(), envp.data());
  if (rc != 0) return make_error(std::strerror(rc));
  child.pid_ = pid;
  child.reaped_ = false;
  return child;
}

// The source is left with pid -1 and marked reaped, so its destructor signals nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      exit_(std::move(other.exit_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The current child must be ended before its pid is overwritten, or nothing could stop or reap
    // it later.
    stop_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, true);
    exit_ = std::move(other.exit_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop_and_reap(); }

// An empty result means the child still runs, which can happen only when `block` is false.
std::optional<ChildExit> ChildProcess::reap(bool block) {
  if (reaped_) return exit_;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      exit_ = exit_of(status);
      return exit_;
    }
    // With WNOHANG, 0 means the child exists but has not ended.
    if (r == 0) return std::nullopt;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it (a SIGCHLD handler set to ignore); nothing is left.
    reaped_ = true;
    exit_ = ChildExit{};
    return exit_;
  }
}

void ChildProcess::stop_and_reap() {
  stdin_.reset();
  if (pid_ <= 0 || reaped_) return;
  // The pid stays ours until it is reaped, so signalling it here is safe.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // Without this wait the killed child would remain as a zombie.
  reap(true);
}

std::optional<ChildExit> ChildProcess::try_reap() { return reap(false); }

// The child is checked before the clock, so a timeout of zero still makes one check.
std::optional<ChildExit> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (reaped_) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A pidfd turns readable when the process ends, so poll wakes at once. If the kernel gives none,
  // the loop naps for at most 10 ms between checks.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  for (;;) {
    if (auto e = reap(false)) return e;
    // Worked out again each turn because poll may return early on a signal: of 250 ms with 100
    // gone, 150 remain.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd) {
      pollfd p{pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

}  // namespace quorvel

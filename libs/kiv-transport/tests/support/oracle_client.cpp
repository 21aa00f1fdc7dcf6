/*
 * Starts a Node child process with one pipe to its input and one from its output, then exchanges
 * JSON with it, one line per message. The constructor checks for the npm packages, forks, runs the
 * script and sends a ping before the object is handed out. Each call writes a request with a fresh
 * id, waits for one reply line and checks that the ids match. A mutex keeps a request and its
 * reply together, since callers share the pipes, the read buffer and the id counter.
 */
#include "oracle_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#ifndef QUORVEL_SOURCE_DIR
#error "QUORVEL_SOURCE_DIR must be defined by the build"
#endif

namespace kiv::testing {

std::string oracle_script() { return std::string(QUORVEL_SOURCE_DIR) + "/tools/kiv-oracle/main.js"; }

Oracle& Oracle::instance() {
  static Oracle oracle;
  return oracle;
}

Oracle::Oracle() {
  const std::filesystem::path tools = std::filesystem::path(QUORVEL_SOURCE_DIR) / "tools";
  if (!std::filesystem::exists(tools / "node_modules" / "@noble" / "post-quantum")) {
    throw std::runtime_error("the oracle's npm packages are missing in " + tools.string() +
                             "/node_modules: run `make setup` (npm ci in tools/)");
  }
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec drops the original descriptors in the child, while the copies made by dup2
  // survive. Without it the child would hold the write end of its own input and never see that
  // input end, and the destructor's wait would hang.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // Built before the fork, so the child needs no string work between fork and exec.
  const std::string script = oracle_script();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    const char* argv[] = {"node", script.c_str(), "serve", nullptr};
    ::execvp("node", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
  // Fails loudly (node missing from PATH ends the child before it answers).
  const nlohmann::json pong = call("ping");
  if (pong.value("oracle", "") != "kiv-oracle") throw std::runtime_error("unexpected oracle answer to ping");
}

Oracle::~Oracle() {
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);  // the oracle ends when its input ends
  }
}

std::string Oracle::read_line() {
  for (;;) {
    // One read may bring part of a line or more than one line. Bytes after the newline stay in
    // buffer_ for the next call.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::read(from_child_, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the oracle ended (is node on PATH? see its stderr above)");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

nlohmann::json Oracle::call(const std::string& op, const nlohmann::json& params) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  nlohmann::json request = params;
  request["id"] = next_id_++;
  request["op"] = op;
  const std::string line = request.dump() + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::write(to_child_, line.data() + sent, line.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write to the oracle (is node on PATH?)");
    sent += static_cast<std::size_t>(n);
  }
  const nlohmann::json reply = nlohmann::json::parse(read_line());
  if (reply.at("id") != request["id"]) throw std::runtime_error("oracle answered out of order");
  if (!reply.at("ok").get<bool>()) throw std::runtime_error("oracle: " + reply.at("error").get<std::string>());
  return reply.at("result");
}

}  // namespace kiv::testing

#include "stdio_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_framer.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::mcp {
namespace {

// Sends one complete line; false when the reader should end.
bool deliver(std::string line, LineChannel& lines) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!utf8::is_valid(line)) return false;
  return lines.send(std::move(line));
}

}  // namespace

void run_mcp_stdio_reader(int out, int wake, LineChannel& lines, std::size_t max_line_bytes) {
  LineFramer framer(max_line_bytes);
  const LineFramer::Deliver send = [&lines](std::string line) { return deliver(std::move(line), lines); };
  char buffer[8192];
  std::string failure;
  for (;;) {
    pollfd fds[2] = {{out, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) {
      framer.finish(send);
      break;
    }
    const auto step = framer.feed(std::string_view(buffer, static_cast<std::size_t>(n)), send);
    if (step == LineFramer::Step::kTooLong) failure = kLineTooLong;
    if (step != LineFramer::Step::kMore) break;
  }
  lines.close_sender(std::move(failure));
}

Result<std::unique_ptr<StdioSession>> StdioSession::launch(const std::string& command,
                                                           const std::vector<std::string>& args,
                                                           const std::map<std::string, std::string>& env,
                                                           std::size_t max_queued_lines,
                                                           std::size_t max_queued_bytes,
                                                           std::size_t max_line_bytes) {
  ChildSpec spec;
  spec.program = command;
  spec.args = args;
  spec.env = env;
  spec.stdin_mode = ChildStream::kPipe;
  spec.stdout_mode = ChildStream::kPipe;
  spec.stderr_mode = ChildStream::kNull;
  auto child = ChildProcess::spawn(spec);
  if (!child.ok()) return child.error();
  UniqueFd in = child->take_stdin();
  UniqueFd out = child->take_stdout();
  if (!in) return make_error("mcp_stdio_no_stdin");
  if (!out) return make_error("mcp_stdio_no_stdout");
  // The input is written with a deadline, so it must never block.
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags | O_NONBLOCK) != 0) return make_error(std::strerror(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
  auto lines = std::make_shared<LineChannel>(max_queued_lines, max_queued_bytes);
  return std::unique_ptr<StdioSession>(new StdioSession(std::move(child).value(), std::move(in), std::move(out),
                                                        std::move(lines), UniqueFd(wake[1]), UniqueFd(wake[0]), max_line_bytes));
}

StdioSession::StdioSession(ChildProcess child, UniqueFd in, UniqueFd out, std::shared_ptr<LineChannel> lines,
                           UniqueFd wake_write, UniqueFd wake_read, std::size_t max_line_bytes)
    : child_(std::move(child)), stdin_(std::move(in)), lines_(std::move(lines)), wake_write_(std::move(wake_write)) {
  // The reader thread owns the output pipe and the wake-up pipe's read end.
  reader_ = std::thread([out = std::move(out), wake = std::move(wake_read), lines = lines_, max_line_bytes]() {
    run_mcp_stdio_reader(out.get(), wake.get(), *lines, max_line_bytes);
  });
}

StdioSession::~StdioSession() {
  lines_->close_receiver();
  stdin_.reset();
  child_.stop_and_reap();
  // Wakes the reader even when a descendant that left the process group keeps the output open.
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
  if (reader_.joinable()) reader_.join();
}

Status StdioSession::write_line(std::string_view text, Clock::time_point deadline) {
  std::string data;
  data.reserve(text.size() + 1);
  data.append(text);
  data.push_back('\n');
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(stdin_.get(), data.data() + written, data.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return make_error(std::strerror(errno));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return make_error("mcp_stdio_timeout");
    pollfd p{stdin_.get(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
  }
  return {};
}

}  // namespace quorvel::mcp

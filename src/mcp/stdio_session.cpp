/*
 * Talks in lines with a child process over its standard streams. launch spawns the child and
 * builds the session, whose reader thread polls the child's output, its standard error and a
 * wake-up pipe. Output bytes pass through LineFramer and deliver into the LineChannel, where
 * requests pick lines up, while write_line sends text the other way. SessionOutput is shared by
 * both threads and holds the error tail and the flag that decides whether an end is reported.
 * Shutting down depends on order: reports off, channel closed, child stopped, reader woken, thread
 * joined.
 */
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
  // One bad line ends the reading: the false goes back through the framer, which stops, and the
  // reader loop then leaves and closes the channel.
  if (!utf8::is_valid(line)) return false;
  return lines.send(std::move(line));
}

}  // namespace

void SessionOutput::append_stderr(std::string_view bytes) {
  std::lock_guard lock(tail_mutex_);
  tail_.append(bytes);
  if (tail_.size() <= kStderrTailBytes) return;
  // With 2,050 bytes held, cut starts at 2. If byte 2 is a continuation byte (10xxxxxx) the cut
  // moves on, by three at most, since a UTF-8 character has no more than three of them.
  std::size_t cut = tail_.size() - kStderrTailBytes;
  // Never start in the middle of a character: skip the continuation bytes of the one cut.
  for (int i = 0; i < 3 && cut < tail_.size() && (static_cast<unsigned char>(tail_[cut]) & 0xC0) == 0x80; ++i) ++cut;
  tail_.erase(0, cut);
}

std::string SessionOutput::tail() const {
  std::lock_guard lock(tail_mutex_);
  return tail_;
}

void SessionOutput::stop_reports() {
  // report_ended holds this same mutex while the callback runs, which is why this call waits for a
  // report under way.
  std::lock_guard lock(report_mutex_);
  reported_or_stopping_ = true;
}

void SessionOutput::report_ended() {
  std::lock_guard lock(report_mutex_);
  if (reported_or_stopping_) return;
  reported_or_stopping_ = true;
  // The callback runs under report_mutex_, so it must not call stop_reports or interrupt for this
  // session: that would lock the mutex a second time on the same thread.
  if (on_ended_) on_ended_(tail());
}

namespace {

// Reads what `err` holds now into the tail; false once it has ended.
bool drain_stderr(int err, SessionOutput& output) {
  char buffer[4096];
  // One read per call is enough, because poll reports the descriptor again while bytes remain.
  const ssize_t n = ::read(err, buffer, sizeof buffer);
  if (n > 0) {
    output.append_stderr(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// After the output ended, what the server still writes to its standard error while it exits
// (the reason it gives usually), for at most this long.
constexpr int kStderrAfterExitMs = 500;

}  // namespace

bool run_mcp_stdio_reader(int out, int err, int wake, LineChannel& lines, std::size_t max_line_bytes,
                          SessionOutput& output) {
  LineFramer framer(max_line_bytes);
  const LineFramer::Deliver send = [&lines](std::string line) { return deliver(std::move(line), lines); };
  char buffer[8192];
  std::string failure;
  bool woken = false;
  for (;;) {
    // Built anew each round because err may have become -1, in which case the count passed to poll
    // leaves out the third entry. The tests on revents accept any bit, as poll also reports
    // hang-ups and errors that were not asked for.
    pollfd fds[3] = {{out, POLLIN, 0}, {wake, POLLIN, 0}, {err, POLLIN, 0}};
    if (::poll(fds, err >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the output, so a stop request wins even when the child keeps writing.
    if (fds[1].revents != 0) {
      woken = true;
      break;
    }
    // Draining here also keeps the child from blocking on a full standard error pipe.
    if (err >= 0 && fds[2].revents != 0 && !drain_stderr(err, output)) err = -1;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) {
      // Delivers a last line that had no line feed.
      framer.finish(send);
      break;
    }
    const auto step = framer.feed(std::string_view(buffer, static_cast<std::size_t>(n)), send);
    // A stop asked for by deliver leaves failure empty; only the length bound gives the channel a
    // specific error.
    if (step == LineFramer::Step::kTooLong) failure = kLineTooLong;
    if (step != LineFramer::Step::kMore) break;
  }
  // The end time is fixed once, so a child that keeps trickling text cannot stretch the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStderrAfterExitMs);
  while (!woken && err >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{err, POLLIN, 0}, {wake, POLLIN, 0}};
    // After an interrupted poll both revents are still zero, so the loop just works out the
    // remaining time again.
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) woken = true;
    if (fds[0].revents != 0 && !drain_stderr(err, output)) err = -1;
  }
  // Closing comes after the wait for standard error, so whoever sees the channel closed can
  // already find the child's last words in the tail.
  lines.close_sender(std::move(failure));
  return !woken;
}

Result<std::unique_ptr<StdioSession>> StdioSession::launch(const std::string& command,
                                                           const std::vector<std::string>& args,
                                                           const std::map<std::string, std::string>& env,
                                                           std::size_t max_queued_lines,
                                                           std::size_t max_queued_bytes,
                                                           std::size_t max_line_bytes, SessionEnded on_ended) {
  ChildSpec spec;
  spec.program = command;
  spec.args = args;
  spec.env = env;
  spec.stdin_mode = ChildStream::kPipe;
  spec.stdout_mode = ChildStream::kPipe;
  spec.stderr_mode = ChildStream::kPipe;
  auto child = ChildProcess::spawn(spec);
  if (!child.ok()) return child.error();
  UniqueFd in = child->take_stdin();
  UniqueFd out = child->take_stdout();
  UniqueFd err = child->take_stderr();
  if (!in) return make_error("mcp_stdio_no_stdin");
  if (!out) return make_error("mcp_stdio_no_stdout");
  // The input is written with a deadline, so it must never block.
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags | O_NONBLOCK) != 0) return make_error(std::strerror(errno));
  int wake[2];
  // Close-on-exec keeps programs started later from inheriting the wake-up pipe.
  if (::pipe2(wake, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
  auto lines = std::make_shared<LineChannel>(max_queued_lines, max_queued_bytes);
  return std::unique_ptr<StdioSession>(new StdioSession(std::move(child).value(), std::move(in), std::move(out),
                                                        std::move(err), std::move(lines), UniqueFd(wake[1]),
                                                        UniqueFd(wake[0]), max_line_bytes, std::move(on_ended)));
}

// The thread captures its own references to the channel and the output and does not use this. The
// session keeps the write end of the wake-up pipe, which the destructor uses to end the thread.
StdioSession::StdioSession(ChildProcess child, UniqueFd in, UniqueFd out, UniqueFd err,
                           std::shared_ptr<LineChannel> lines, UniqueFd wake_write, UniqueFd wake_read,
                           std::size_t max_line_bytes, SessionEnded on_ended)
    : child_(std::move(child)), stdin_(std::move(in)), lines_(std::move(lines)),
      output_(std::make_shared<SessionOutput>(std::move(on_ended))), wake_write_(std::move(wake_write)) {
  // The reader thread owns the output pipes and the wake-up pipe's read end.
  reader_ = std::thread([out = std::move(out), err = std::move(err), wake = std::move(wake_read), lines = lines_,
                         output = output_, max_line_bytes]() {
    if (run_mcp_stdio_reader(out.get(), err.get(), wake.get(), *lines, max_line_bytes, *output)) {
      output->report_ended();
    }
  });
}

void StdioSession::interrupt() {
  output_->stop_reports();
  lines_->close_sender();
}

StdioSession::~StdioSession() {
  // Reports go off first, so the end caused by stopping the child is not taken for one of its own.
  // The join must come before the members go, as destroying a joinable std::thread terminates the
  // program.
  output_->stop_reports();
  lines_->close_receiver();
  stdin_.reset();
  child_.stop_and_reap();
  // Wakes the reader even when a descendant that left the process group keeps the output open.
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
  if (reader_.joinable()) reader_.join();
}

// An error can come after part of the line has been written, so a failure does not mean that the
// child received nothing.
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
    // The deadline is looked at only when the pipe is full: bytes that fit are accepted even after
    // it. Less than a whole millisecond left counts as expired. The wait below adds one to make up
    // for the rounding down, and its cap keeps the value within an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return make_error("mcp_stdio_timeout");
    pollfd p{stdin_.get(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
  }
  return {};
}

}  // namespace quorvel::mcp

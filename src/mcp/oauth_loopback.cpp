/*
 * Accepts one local connection on a background thread, parses the request it sends and publishes
 * the outcome to waiting callers. Opening binds the socket and starts the thread, which polls,
 * serves the connection and then finishes. The deadline, the outcome and the done flag are shared
 * under one mutex. A pipe polled beside each socket lets another thread end either wait, which is
 * why cancelling comes before joining.
 */
#include "oauth_loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "quorvel/utf8.hpp"

namespace quorvel::mcp {

// There is no Content-Length: the body ends when the connection closes.
const std::string_view kLoopbackResponse =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><title>Quorvel</title><p>You can close this window.</p>";

namespace {

std::string os_error(int err) { return std::strerror(err); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "a%2Fb+c" into "a/b c", since 2 * 16 + 15 is 47, the slash. A "%" without two hex digits
// after it is kept as it is. UTF-8 is checked only at the end because one character may span
// several escapes, as in "%C3%A9".
std::string decode_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return utf8::to_valid_lossy(out);
}

// The white-space-separated tokens of a (well-formed UTF-8) line.
std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  // npos means that no token is open, so runs of white space produce no empty tokens.
  std::size_t token_start = std::string_view::npos;
  while (i < line.size()) {
    const auto b = static_cast<unsigned char>(line[i]);
    // The lead byte gives the sequence length. This relies on well-formed input; the next line
    // keeps a cut sequence from reading past the end.
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i + len > line.size()) len = line.size() - i;
    // Keeps the lead byte's payload bits, then adds six per following byte: E2 80 83 gives 0x2,
    // 0x80 and finally 0x2003, an em space.
    char32_t cp = len == 1 ? b : (b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
    if (utf8::is_white_space(cp)) {
      if (token_start != std::string_view::npos) tokens.push_back(line.substr(token_start, i - token_start));
      token_start = std::string_view::npos;
    } else if (token_start == std::string_view::npos) {
      token_start = i;
    }
    i += len;
  }
  if (token_start != std::string_view::npos) tokens.push_back(line.substr(token_start));
  return tokens;
}

Status write_all(int fd, std::string_view data) {
  std::size_t written = 0;
  while (written < data.size()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE could end the host.
    const ssize_t n = ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

int poll_timeout_ms(LoopbackListener::Clock::time_point deadline) {
  const auto left = deadline - LoopbackListener::Clock::now();
  if (left <= LoopbackListener::Clock::duration::zero()) return 0;
  // Rounded up, since 0.4 ms cut to 0 would make run() spin until the deadline. The cap of 2^30
  // ms, about 12 days, keeps the value within an int.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

// For "GET /callback?code=a%2Fb&state=xyz HTTP/1.1" the second token is the target, and the part
// after "?" yields code "a/b" and state "xyz". Names are compared undecoded, and a repeated name
// keeps its last value.
Result<CallbackValues> parse_oauth_callback(std::string_view request) {
  std::string_view first = request.substr(0, request.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  const auto tokens = split_white_space(first);
  const std::string_view target = tokens.size() >= 2 ? tokens[1] : std::string_view{};
  const auto question = target.find('?');
  std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  std::optional<std::string> code;
  std::optional<std::string> state;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value = piece.substr(eq + 1);
      // Returns at once, so an error wins even over a code and state read before it.
      if (name == "error") return make_error(decode_value(value));
      if (name == "code") code = decode_value(value);
      if (name == "state") state = decode_value(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!code || code->empty() || !state || state->empty()) return make_error("mcp_oauth_callback_invalid");
  return CallbackValues{std::move(*code), std::move(*state)};
}

Result<std::shared_ptr<LoopbackListener>> LoopbackListener::open(Clock::time_point deadline,
                                                                std::chrono::milliseconds read_timeout) {
  // Non-blocking because a connection can vanish between poll and accept; a blocking accept would
  // then hang and miss the wake pipe. Close-on-exec keeps the socket out of programs the host
  // launches.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return make_error(os_error(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname() reads back below.
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return make_error(os_error(errno));
  if (::listen(fd.get(), 8) != 0) return make_error(os_error(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return make_error(os_error(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return make_error(os_error(errno));
  auto listener = std::shared_ptr<LoopbackListener>(new LoopbackListener(
      std::move(fd), ntohs(addr.sin_port), deadline, read_timeout, UniqueFd(wake[0]), UniqueFd(wake[1])));
  // The thread gets a raw pointer: a shared one would keep the listener alive from its own thread.
  // The pointer stays valid because the destructor joins.
  listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
  return listener;
}

LoopbackListener::LoopbackListener(UniqueFd listener, std::uint16_t port, Clock::time_point deadline,
                                   std::chrono::milliseconds read_timeout, UniqueFd wake_read, UniqueFd wake_write)
    : listener_(std::move(listener)),
      port_(port),
      read_timeout_(read_timeout),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      deadline_(deadline) {}

LoopbackListener::~LoopbackListener() {
  cancel();
  join();
}

void LoopbackListener::extend_deadline(Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  // The thread is not woken for this. Its current poll runs to the old deadline, then run() reads
  // the new one.
  if (deadline > deadline_) deadline_ = deadline;
}

void LoopbackListener::run() {
  for (;;) {
    Clock::time_point deadline;
    {
      std::lock_guard lock(mutex_);
      deadline = deadline_;
    }
    if (Clock::now() >= deadline) return finish(std::nullopt);
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    const int rc = ::poll(fds, 2, poll_timeout_ms(deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return finish(Result<CallbackValues>(make_error(os_error(errno))));
    }
    // Tested before the listening socket, so a cancel wins over a connection that arrives at the
    // same moment.
    if (fds[1].revents != 0) return finish(std::nullopt);
    if (rc == 0) continue;  // the deadline may have moved; look again
    UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      // These mean that the connection is gone or the call was interrupted, so the listener keeps
      // waiting.
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      return finish(Result<CallbackValues>(make_error(os_error(errno))));
    }
    return finish(serve_one(conn));
  }
}

std::optional<Result<CallbackValues>> LoopbackListener::serve_one(const UniqueFd& conn) {
  pollfd fds[2] = {{conn.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
  int rc;
  do {
    rc = ::poll(fds, 2, static_cast<int>(read_timeout_.count()));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return Result<CallbackValues>(make_error(os_error(errno)));
  // nullopt marks a cancel, which wait_result() later reports as a timeout.
  if (fds[1].revents != 0) return std::nullopt;
  if (rc == 0) return Result<CallbackValues>(make_error(os_error(EAGAIN)));
  char buffer[8192];
  ssize_t n;
  do {
    n = ::recv(conn.get(), buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Result<CallbackValues>(make_error(os_error(errno)));
  // A peer that closes without sending gives n = 0, and the empty request fails as an invalid
  // callback.
  const std::string request = utf8::to_valid_lossy(std::string_view(buffer, static_cast<std::size_t>(n)));
  auto values = parse_oauth_callback(request);
  if (!values.ok()) return Result<CallbackValues>(values.error());
  (void)write_all(conn.get(), kLoopbackResponse);  // the browser's page is a courtesy
  return Result<CallbackValues>(std::move(values).value());
}

void LoopbackListener::finish(std::optional<Result<CallbackValues>> result) {
  // Closed before done_ is set, so whoever sees done() true knows that the port is already
  // released.
  listener_.reset();
  {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    done_ = true;
  }
  changed_.notify_all();
}

std::optional<Result<CallbackValues>> LoopbackListener::wait_result(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so an outcome published earlier returns at once.
  if (!changed_.wait_until(lock, deadline, [this] { return done_; })) return std::nullopt;
  // Copied, not moved, so a later call gets the same outcome.
  if (result_) return *result_;
  return Result<CallbackValues>(make_error("mcp_oauth_timeout"));
}

bool LoopbackListener::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void LoopbackListener::cancel() {
  const char byte = 1;
  // The byte is never read back, so the pipe stays readable and a cancel sent between two polls is
  // seen by the next one. The object holds the read end too, so a write after the thread has ended
  // raises no SIGPIPE.
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
}

void LoopbackListener::join() {
  // A thread cannot join itself, and joinable() is false after the first join, so the destructor
  // may follow an owner's call.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quorvel::mcp

#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace quorvel::shell {
namespace {

namespace fs = std::filesystem;

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
// A later start waits this long for the running one to answer (it may still be starting, on a
// busy machine); one that has not answered by then is stuck, and the user is told so.
constexpr auto kAnswerWait = std::chrono::seconds(kInstanceAnswerSeconds);
constexpr int kConnectTries = 30;
constexpr auto kConnectPause = std::chrono::milliseconds(100);

std::string os_error(const fs::path& path, int err) { return path.string() + ": " + std::strerror(err); }

// The socket's address. A path too long for an address is reached through the folder's open
// descriptor in /proc.
bool socket_address(const fs::path& socket_path, int dir_fd, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string text = socket_path.string();
  if (text.size() >= sizeof address.sun_path)
    text = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + socket_path.filename().string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

// Waits until `fd` is ready for `events`, at most until `deadline`.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Asks the running instance to show its window; true when it answered.
bool ask_running_instance(const fs::path& socket_path, int dir_fd) {
  sockaddr_un address{};
  if (!socket_address(socket_path, dir_fd, address)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // The running instance holds the lock but may not listen yet.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kConnectPause);
      continue;
    }
    if (::send(fd.get(), kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kRequest - 1))
      return false;
    if (!wait_for(fd.get(), POLLIN, deadline)) return false;
    char answer[8] = {};
    return ::recv(fd.get(), answer, sizeof answer - 1, 0) > 0 && std::strcmp(answer, kAnswer) == 0;
  }
  return false;
}

}  // namespace

Result<InstanceClaim> claim_instance(const fs::path& app_data_dir) {
  std::error_code ec;
  fs::create_directories(app_data_dir, ec);
  if (ec) return make_error(app_data_dir.string() + ": " + ec.message());
  const fs::path lock_path = app_data_dir / "instance.lock";
  const fs::path socket_path = app_data_dir / "instance.sock";
  UniqueFd dir(::open(app_data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return make_error(os_error(app_data_dir, errno));
  UniqueFd lock(::openat(dir.get(), "instance.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return make_error(os_error(lock_path, errno));

  InstanceClaim claim;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return make_error(os_error(lock_path, errno));
    claim.forwarded = ask_running_instance(socket_path, dir.get());
    return claim;
  }

  // This process is the instance: a socket left by one that ended is replaced.
  sockaddr_un address{};
  if (!socket_address(socket_path, dir.get(), address)) return make_error(os_error(socket_path, ENAMETOOLONG));
  ::unlinkat(dir.get(), "instance.sock", 0);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return make_error(os_error(socket_path, errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 8) != 0)
    return make_error(os_error(socket_path, errno));
  ::fchmodat(dir.get(), "instance.sock", 0600, 0);
  claim.hold = InstanceHold{std::move(lock), std::move(listener)};
  return claim;
}

bool accept_activation(int listener_fd) {
  UniqueFd fd(::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) return false;
  // The request comes right after the connection; a peer that sends nothing is let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  if (!wait_for(fd.get(), POLLIN, deadline)) return false;
  char request[16] = {};
  if (::recv(fd.get(), request, sizeof request - 1, MSG_DONTWAIT) <= 0 || std::strcmp(request, kRequest) != 0)
    return false;
  (void)::send(fd.get(), kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return true;
}

}  // namespace quorvel::shell

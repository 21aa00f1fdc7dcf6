/*
 * Appends one line to the log below the application data folder, going from folder creation to
 * open, write and close. Each step returns at once with the path and the system's text when it
 * fails. No state is kept between calls, since the file is opened anew each time.
 */
#include "app/diagnostics/diagnostics_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quorvel/unique_fd.hpp"

namespace quorvel::diagnostics {
namespace {

// The error number is a parameter so that it is taken before the strings are built, which could
// change errno.
Error os_error(const std::filesystem::path& path, int err) {
  return make_error(path.string() + ": " + std::strerror(err));
}

}  // namespace

Status append_diagnostics_line(const std::filesystem::path& app_data_dir, std::string_view line) {
  std::error_code ec;
  std::filesystem::create_directories(app_data_dir, ec);
  if (ec) return make_error(app_data_dir.string() + ": " + ec.message());

  const auto path = app_data_dir / kDiagnosticsLogFileName;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return os_error(path, errno);

  // Line and line feed share one buffer so that they go out in one write call. If the system takes
  // only part, the loop advances and sends the rest.
  std::string record;
  record.reserve(line.size() + 1);
  record.append(line);
  record.push_back('\n');
  const char* p = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      // An interrupted write that returned -1 wrote nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return os_error(path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // release() gives up ownership first, so the descriptor is not closed a second time by the
  // destructor, and a late error from close still reaches the caller.
  if (::close(fd.release()) != 0) return os_error(path, errno);
  return {};
}

}  // namespace quorvel::diagnostics

/*
 * Opens and creates paths below a folder descriptor so that neither ".." nor a symbolic link can
 * lead the lookup outside it. open_beneath gives the whole path to the kernel through openat2;
 * where that call does not exist, it walks the components one by one and remembers this in a
 * process-wide flag. Failures travel as errno values, such as EXDEV for ".." in the walk and ELOOP
 * for a link, until beneath_error turns them into text.
 */
#include "quorvel/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel {
namespace {

// O_PATH gives a handle that serves as a starting point for further lookups and needs no read
// permission on the folder.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Set once openat2 answered ENOSYS: the walk is used from then on.
std::atomic<bool> no_openat2{false};

// Reads errno itself, so no other call may come between the failed open and this one.
Expected<UniqueFd, int> fd_or_errno(int fd) {
  if (fd < 0) return unexpected(errno);
  return UniqueFd(fd);
}

// openat with EINTR retried.
int open_at(int dir_fd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The errno value of an O_NOFOLLOW open of `name` below `at` that just failed: a link met
// there is ELOOP also where O_DIRECTORY reported ENOTDIR.
int open_failure(int at, const std::string& name) {
  const int err = errno;
  struct stat st {};
  if (err == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  return err;
}

// Each component is opened relative to the descriptor of the one before, so swapping a parent for
// a link midway cannot redirect the walk. For "a/b/f", a and b are opened with kFolderFlags and f
// with the caller's flags. Even "a/../b", which would stay inside, is refused.
Expected<UniqueFd, int> walk_beneath(int dir_fd, const std::filesystem::path& rel, int flags, mode_t mode) {
  UniqueFd here;
  int at = dir_fd;
  auto part = rel.begin();
  while (part != rel.end()) {
    const std::string name = part->string();
    ++part;
    if (name == "..") return unexpected(EXDEV);
    if (name.empty() || name == ".") continue;
    const bool last = part == rel.end();
    const int fd = open_at(at, name.c_str(), last ? flags : kFolderFlags, mode);
    if (fd < 0) return unexpected(open_failure(at, name));
    // Closes the previous folder only after its child is open. dir_fd is not owned here and stays
    // open.
    here.reset(fd);
    at = fd;
  }
  // The path had only empty or "." parts, so the base folder itself is reopened with the caller's
  // flags.
  if (!here) return fd_or_errno(open_at(dir_fd, ".", flags, mode));
  return here;
}

}  // namespace

Expected<UniqueFd, int> open_folder(const std::filesystem::path& dir) {
  // Links in `dir` are followed here; the restrictions apply to paths below the folder.
  return fd_or_errno(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Expected<UniqueFd, int> open_beneath(int dir_fd, const std::filesystem::path& rel, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    // RESOLVE_BENEATH refuses absolute paths and a ".." that climbs above dir_fd.
    // RESOLVE_NO_SYMLINKS covers each component, where O_NOFOLLOW covers just the last.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string text = rel.empty() ? "." : rel.string();
    long fd;
    do {
      fd = ::syscall(SYS_openat2, dir_fd, text.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));  // EAGAIN: a rename raced the lookup
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    const int err = errno;
    if (err == ENOTDIR && (flags & O_DIRECTORY)) {
      // O_DIRECTORY on a link in last place reports ENOTDIR rather than ELOOP.
      how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
      how.mode = 0;
      // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so fstat can tell a link
      // from a plain file.
      UniqueFd last(static_cast<int>(::syscall(SYS_openat2, dir_fd, text.c_str(), &how, sizeof how)));
      struct stat st {};
      if (last && ::fstat(last.get(), &st) == 0 && S_ISLNK(st.st_mode)) return unexpected(ELOOP);
    }
    if (err != ENOSYS) return unexpected(err);
    // Relaxed order is enough: the flag guards no other data, and a thread that misses it merely
    // tries openat2 once more.
    no_openat2.store(true, std::memory_order_relaxed);
  }
  return walk_beneath(dir_fd, rel, flags, mode);
}

Expected<UniqueFd, int> open_beneath_by_walk(int dir_fd, const std::filesystem::path& rel, int flags, mode_t mode) {
  return walk_beneath(dir_fd, rel, flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

Expected<UniqueFd, int> make_folders_beneath(int dir_fd, const std::filesystem::path& rel) {
  // Works on a duplicate, so the loop can close each parent while the caller's dir_fd stays open.
  // An empty path returns this duplicate.
  auto here = fd_or_errno(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!here) return here;
  for (const auto& part : rel) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return unexpected(EXDEV);
    // An existing entry passes here; if it is a file or a link, the open below refuses it.
    if (::mkdirat(here->get(), name.c_str(), 0755) != 0 && errno != EEXIST) return unexpected(errno);
    const int fd = open_at(here->get(), name.c_str(), kFolderFlags, 0);
    if (fd < 0) return unexpected(open_failure(here->get(), name));
    here->reset(fd);
  }
  return here;
}

Error beneath_error(int err) {
  return make_error(escapes_folder(err) ? "path escapes data root" : std::strerror(err));
}

}  // namespace quorvel

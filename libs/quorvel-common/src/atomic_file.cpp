/*
 * Replaces files so that a reader finds either the old content or the new, not a half-written mix:
 * content goes to a temporary sibling in the same folder, is flushed with fsync, and is then
 * renamed over the target. One form takes a path and creates its parents, another works below an
 * open folder descriptor. A third splits the work into stage, commit and discard, so a caller can
 * prepare several files before changing any; staged_name in the FolderReplacement carries the
 * state between those calls. The remaining functions read a descriptor or a file to its end.
 */
#include "quorvel/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "quorvel/unique_fd.hpp"

namespace quorvel {
namespace {

std::string os_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The generator is per thread and seeded once, so threads draw without a lock. Uniqueness is only
// likely, so the callers open with O_EXCL to detect a clash. A prefix of ".a.tmp" and a draw of
// 255 give ".a.tmp-ff".
std::string random_sibling_name(const std::string& prefix) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::ostringstream name;
  name << prefix << '-' << std::hex << rng();
  return name.str();
}

std::string temp_name_for(const std::filesystem::path& target) {
  return random_sibling_name('.' + target.filename().string() + ".tmp");
}

// Climbs to the deepest existing folder, then creates downwards as the calls return: for "a/b/c"
// with only "a" present it makes "a/b", then "a/b/c". An empty path ends the climb for relative
// paths.
Status create_parents(const std::filesystem::path& dir, unsigned dir_mode) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  const auto parent = dir.parent_path();
  // The root is its own parent, so this test stops the recursion there.
  if (parent != dir) {
    if (auto st = create_parents(parent, dir_mode); !st) return st;
  }
  // EEXIST counts as success because another process may have made the folder since the check
  // above.
  if (::mkdir(dir.c_str(), dir_mode) != 0 && errno != EEXIST) return make_error(os_error(dir.string(), errno));
  return {};
}

}  // namespace

// Loops because write may take only part of the buffer: with 10 bytes and 4 accepted, p moves on
// by 4 and 6 remain. Empty content succeeds without a call.
Status write_all(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view content,
                             const AtomicWriteOptions& options) {
  const auto dir = target.parent_path();
  if (auto st = create_parents(dir, options.dir_mode); !st) return st;
  // The temporary file must share the target's folder, since rename cannot cross file systems. A
  // bare file name has an empty parent, which stands for the current folder.
  const auto temp = (dir.empty() ? std::filesystem::path(".") : dir) / temp_name_for(target);
  {
    // O_EXCL refuses a name that exists, so another writer's temporary file is not overwritten.
    // The inner block closes the descriptor before the rename.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
    if (!fd) return make_error(os_error(temp.string(), errno));
    ::fchmod(fd.get(), options.mode);  // umask must not widen or narrow the requested mode
    if (auto st = write_all(fd.get(), content); !st) {
      ::unlink(temp.c_str());
      return make_error(temp.string() + ": " + st.error_message());
    }
    // The data has to reach the disk before the rename does, or a crash could leave the target
    // name on a file with missing content.
    if (::fsync(fd.get()) != 0) {
      // Saved first, because unlink may overwrite errno.
      const int err = errno;
      ::unlink(temp.c_str());
      return make_error(os_error(temp.string(), err));
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(os_error(target.string(), err));
  }
  // The rename changes the folder, not the file, so the folder needs its own fsync for the new
  // entry to survive a crash.
  UniqueFd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd) ::fsync(dfd.get());
  return {};
}

Status write_file_atomically_at(int dir_fd, const std::string& name, std::string_view content, unsigned mode) {
  // A slash would let openat and renameat reach into another folder than dir_fd.
  if (name.empty() || name.find('/') != std::string::npos) return make_error("invalid file name");
  const std::string temp = temp_name_for(name);
  {
    UniqueFd fd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return make_error(std::strerror(errno));
    ::fchmod(fd.get(), mode);
    auto st = write_all(fd.get(), content);
    // st keeps the first failure: fsync is skipped after a failed write, and both cases share the
    // cleanup below.
    if (st && ::fsync(fd.get()) != 0) st = make_error(std::strerror(errno));
    if (!st) {
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return st;
    }
  }
  if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return make_error(std::strerror(err));
  }
  ::fsync(dir_fd);
  return {};
}

namespace {

std::string path_error(const FolderReplacement& file, int err) {
  return os_error(file.path_for_errors.empty() ? file.name : file.path_for_errors.string(), err);
}

// The permission bits the replacement takes, or the errno value that refuses it.
int replacement_mode(const FolderReplacement& file, unsigned& mode) {
  struct stat st {};
  if (::fstatat(file.dir_fd, file.name.c_str(), &st, 0) != 0) {
    // A missing target is no error: the replacement then creates it with new_file_mode.
    if (errno != ENOENT) return errno;
    mode = file.new_file_mode;
    return 0;
  }
  // Root may write anything, so the bits are asked first: a file made read-only stays read-only.
  if ((st.st_mode & 0222) == 0) return EACCES;
  // AT_EACCESS asks for the effective user and group, which the kernel also uses for a real open.
  if (::faccessat(file.dir_fd, file.name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  // Only the nine rwx bits carry over: 04755 becomes 0755.
  mode = st.st_mode & 0777;
  return 0;
}

}  // namespace

// On success the flushed content waits under staged_name and the target is still unchanged. The
// caller must then commit or discard, or the staged file stays in the folder.
Status stage_replacement(FolderReplacement& file, std::string_view content) {
  file.staged_name.clear();
  if (file.name.empty() || file.name.find('/') != std::string::npos || file.temp_prefix.empty() ||
      file.temp_prefix.find('/') != std::string::npos)
    return make_error("invalid file name");
  unsigned mode = 0;
  if (const int err = replacement_mode(file, mode); err != 0) return make_error(path_error(file, err));
  // A fresh name each time, created exclusively and never through a link; a name that happens
  // to be taken already is drawn again.
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    file.staged_name = random_sibling_name(file.temp_prefix);
    fd = UniqueFd(::openat(file.dir_fd, file.staged_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // Another draw helps only against a taken name; other errors end the loop and are reported.
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    const int err = errno;
    file.staged_name.clear();
    return make_error(path_error(file, err));
  }
  int err = 0;
  if (::fchmod(fd.get(), mode) != 0) err = errno;  // the umask must not change the kept bits
  if (err == 0) {
    // Written out here because write_all returns only text, while path_error needs the errno
    // number.
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err != 0) {
    fd.reset();
    discard_replacement(file);
    return make_error(path_error(file, err));
  }
  return {};
}

Status commit_replacement(const FolderReplacement& file) {
  // An empty staged_name means nothing is staged, so there is nothing to rename.
  if (file.staged_name.empty()) return make_error(path_error(file, ENOENT));
  if (::renameat(file.dir_fd, file.staged_name.c_str(), file.dir_fd, file.name.c_str()) != 0)
    return make_error(path_error(file, errno));
  ::fsync(file.dir_fd);
  return {};
}

// After a successful commit the staged name no longer exists, so a late call does not touch the
// target.
void discard_replacement(const FolderReplacement& file) {
  if (!file.staged_name.empty()) ::unlinkat(file.dir_fd, file.staged_name.c_str(), 0);
}

namespace {

// Appends what is left to read of `fd` to `out`; 0, or the errno value of a failed read.
int read_rest(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

// Reads from the descriptor's current offset, not from the start, and leaves the descriptor open
// for its owner.
Result<std::string> read_all(int fd) {
  std::string out;
  if (const int err = read_rest(fd, out); err != 0) return make_error(std::strerror(err));
  return out;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return make_error(os_error(path.string(), errno));
  std::string out;
  // Content read before a failure is dropped, so a caller does not mistake part of a file for the
  // whole.
  if (const int err = read_rest(fd.get(), out); err != 0) return make_error(os_error(path.string(), err));
  return out;
}

}  // namespace quorvel

#include "markdown_chat/chat_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace quorvel::markdown_chat {
namespace {

using DevIno = std::pair<dev_t, ino_t>;

class DirStream {
 public:
  explicit DirStream(DIR* d) : d_(d) {}
  ~DirStream() {
    if (d_) ::closedir(d_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

class Walker {
 public:
  explicit Walker(const ChatFolderVisitor& visit) : visit_(visit) {}

  // Walks the open folder `fd` (takes ownership). Returns false to stop early.
  Result<bool> walk(int fd, const std::filesystem::path& path) {
    struct stat self {};
    if (::fstat(fd, &self) != 0) {
      const int err = errno;
      ::close(fd);
      return make_error(os_error_text(path, err));
    }
    if (!visited_.insert({self.st_dev, self.st_ino}).second) {
      ::close(fd);
      return true;
    }
    DirStream dir(::fdopendir(fd));
    if (!dir.get()) {
      const int err = errno;
      ::close(fd);
      return make_error(os_error_text(path, err));
    }
    const int dfd = ::dirfd(dir.get());
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(dir.get());
      if (!ent) {
        if (errno != 0) return make_error(os_error_text(path, errno));
        return true;
      }
      const char* name = ent->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (!is_folder(dfd, name, ent->d_type)) continue;

      static constexpr char kTranscript[] = "/conversation.md";
      char transcript[sizeof ent->d_name + sizeof kTranscript];
      const std::size_t name_len = std::strlen(name);
      std::memcpy(transcript, name, name_len);
      std::memcpy(transcript + name_len, kTranscript, sizeof kTranscript);
      int tfd = ::openat(dfd, transcript, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      bool chat_folder = false;
      if (tfd >= 0) {
        struct stat st {};
        chat_folder = ::fstat(tfd, &st) == 0 && S_ISREG(st.st_mode);
        if (!chat_folder) {
          ::close(tfd);
          tfd = -1;
        }
      } else if (errno != ENOENT && errno != ENOTDIR) {
        struct stat st {};
        chat_folder = ::fstatat(dfd, transcript, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (chat_folder) {
        const WalkStep step = visit_(path, std::string_view(name, name_len), tfd);
        if (tfd >= 0) ::close(tfd);
        if (step == WalkStep::kStop) return false;
        continue;
      }
      const std::filesystem::path child = path / name;
      const int sub = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) return make_error(os_error_text(child, errno));
      auto r = walk(sub, child);
      if (!r.ok() || !r.value()) return r;
    }
  }

 private:
  static bool is_folder(int dfd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  const ChatFolderVisitor& visit_;
  std::set<DevIno> visited_;
};

}  // namespace

std::string os_error_text(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

Status walk_chat_folders(const std::filesystem::path& dir, const ChatFolderVisitor& visit) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(dir, errno));
  Walker walker(visit);
  auto r = walker.walk(fd, dir);
  if (!r.ok()) return r.error();
  return {};
}

Result<std::string> read_fd_whole(int fd, const std::filesystem::path& path_for_errors) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(path_for_errors, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

std::size_t frontmatter_close_position(std::string_view text) {
  std::size_t start = 0;
  while (text.substr(start).starts_with("\xEF\xBB\xBF")) start += 3;
  const std::string_view rest = text.substr(start);
  std::size_t open_len;
  if (rest.starts_with("---\n")) {
    open_len = 4;
  } else if (rest.starts_with("---\r\n")) {
    open_len = 5;
  } else {
    return std::string_view::npos;
  }
  // The first "\n---" followed by LF or CR LF.
  for (std::size_t at = text.find("\n---", start + open_len); at != std::string_view::npos;
       at = text.find("\n---", at + 1)) {
    const std::string_view after = text.substr(at + 4);
    if (after.starts_with("\n") || after.starts_with("\r\n")) return at;
  }
  return std::string_view::npos;
}

}  // namespace quorvel::markdown_chat
